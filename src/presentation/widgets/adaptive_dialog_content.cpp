#include "presentation/widgets/adaptive_dialog_content.h"

#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

AdaptiveDialogContent::AdaptiveDialogContent(int preferredWidth, std::optional<int> heightLimit, QWidget* child,
                                             QWidget* parent)
    : QWidget(parent), m_preferredWidth(preferredWidth), m_heightLimit(heightLimit), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child) layout->addWidget(m_child);
    updateLimits();
}

QSize AdaptiveDialogContent::limitsFor(QSize window, int preferredWidth, std::optional<int> heightLimit) {
    int width = std::min(preferredWidth, window.width() - 48);
    if (width <= 0) width = preferredWidth;
    int height = QWIDGETSIZE_MAX;
    if (heightLimit) height = std::min(*heightLimit, int(std::floor(0.8 * window.height())));
    return {width, height};
}

QWidget* AdaptiveDialogContent::hostWindow() const {
    QWidget* w = window();
    // A dialog stands over the window that owns it.
    while (w && w->isWindow() && w->parentWidget()) w = w->parentWidget()->window();
    // A dialog that no window owns stands over the screen: its own size is
    // what this frame decides, not room it is given.
    if (w && w->windowType() == Qt::Dialog && !w->parentWidget()) return nullptr;
    return w == this ? nullptr : w;
}

QSize AdaptiveDialogContent::windowSize() const {
    if (QWidget* host = hostWindow()) return host->size();
    const QScreen* s = screen();
    return s ? s->availableSize() : QSize();
}

void AdaptiveDialogContent::updateLimits() {
    QWidget* host = hostWindow();
    if (host != m_watchedHost) {
        if (m_watchedHost) m_watchedHost->removeEventFilter(this);
        m_watchedHost = host;
        if (host) host->installEventFilter(this);
    }
    setMaximumSize(limitsFor(windowSize(), m_preferredWidth, m_heightLimit));
}

bool AdaptiveDialogContent::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) updateLimits();
    return QWidget::event(event);
}

bool AdaptiveDialogContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedHost && event->type() == QEvent::Resize) updateLimits();
    return QWidget::eventFilter(watched, event);
}
