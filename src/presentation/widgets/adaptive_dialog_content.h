#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

// The content frame of a dialog: keeps its child within the app window. The
// child may use up to the preferred width, but no more than the window's
// width less 48; its height is bounded by the given limit and 80% of the
// window's height (unbounded without a limit). The limits follow the window
// as it is resized.
class AdaptiveDialogContent : public QWidget {
    Q_OBJECT
public:
    AdaptiveDialogContent(int preferredWidth, std::optional<int> heightLimit, QWidget* child,
                          QWidget* parent = nullptr);

    // The largest size the child gets in a window of the given size
    // (QWIDGETSIZE_MAX as the height when unbounded). A width limit that
    // would not be positive falls back to the preferred width.
    static QSize limitsFor(QSize window, int preferredWidth, std::optional<int> heightLimit);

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

    int m_preferredWidth;
    std::optional<int> m_heightLimit;
    QWidget* m_child;
    QPointer<QWidget> m_watchedHost;
};
