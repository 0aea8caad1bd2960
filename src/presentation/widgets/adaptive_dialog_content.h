#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

class QScrollArea;

// The content frame of a dialog: keeps its child within the app window. The
// child may use up to the preferred width, but no more than the window's
// width less 48; its height is bounded by the given limit and by 80% of the
// window's height. What does not fit scrolls. The limits follow the window
// as it is resized.
//
// The frame also keeps its dialog wide enough for the dialog's title, so
// that the window manager cuts the title only when the app window itself is
// narrower than the title needs.
class AdaptiveDialogContent : public QWidget {
    Q_OBJECT
public:
    AdaptiveDialogContent(int preferredWidth, std::optional<int> heightLimit, QWidget* child,
                          QWidget* parent = nullptr);

    // The largest size the child gets in a window of the given size. A width
    // limit that would not be positive falls back to the preferred width.
    static QSize limitsFor(QSize window, int preferredWidth, std::optional<int> heightLimit);

    // The width a dialog needs for the window manager to show `title` whole:
    // the title in the bold application font and room for the title bar's
    // icon and buttons.
    static int titleWidth(const QString& title);

    // The size of the app window the dialog stands over: the window that owns
    // the dialog this frame is in, else this frame's own window when it is
    // no dialog, else the screen's available area.
    QSize windowSize() const;

    QWidget* child() const { return m_child; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* hostWindow() const;
    void updateLimits();
    void fitTitle();

    int m_preferredWidth;
    std::optional<int> m_heightLimit;
    QWidget* m_child;
    // None when the child scrolls itself.
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_watchedHost;
    QPointer<QWidget> m_watchedDialog;
    // The minimum width this frame last gave its dialog for the title.
    int m_titleMinimum = -1;
};
