#pragma once

#include <QWidget>

class QDialog;
class QLabel;
class QToolButton;

// The first row of the cloud dialogs of the top bar: the dialog's title,
// larger, and, when asked for, a close icon ("Close") that rejects the
// dialog.
class CloudDialogHeader : public QWidget {
    Q_OBJECT
public:
    CloudDialogHeader(QDialog* dialog, bool withClose);

    QLabel* title() const { return m_title; }
    // Null without a close icon.
    QToolButton* closeButton() const { return m_close; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
};
