#pragma once

#include <QSize>
#include <QWidget>

// The body of a large dialog at the dialog's own size, as far as the
// window leaves room: `child` takes the height, `below` (optional) sits
// under it.
class SizedDialogBody : public QWidget {
public:
    SizedDialogBody(QSize size, QWidget* child, QWidget* below = nullptr);
    QSize sizeHint() const override { return m_size; }

    // The size of the screen `widget` is on (the primary screen without one).
    static QSize screenOf(const QWidget* widget);
    // The room of a dialog over `parent`: the size of the app window it
    // stands over, or of the screen when no window owns it. Dialogs choose
    // their layout by it, so that none grows past the app window.
    static QSize roomOf(const QWidget* parent);
    // The width a body of `preferredWidth` gets in a dialog over `parent`:
    // what AdaptiveDialogContent leaves it in the app window the dialog
    // stands over, or in `screen` when there is no such window.
    static int roomFor(const QWidget* parent, QSize screen, int preferredWidth);

private:
    QSize m_size;
};
