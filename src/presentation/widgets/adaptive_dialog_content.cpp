#include "presentation/widgets/adaptive_dialog_content.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Room of a title bar beside its text: the window icon, the close and
// maximise buttons and the bar's padding.
constexpr int kTitleBarRoom = 112;

// A scroll area that asks for its whole content: the frame's limits, not a
// scroll area's default size, decide when the content scrolls.
class ContentScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        const QSize content = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
        return content + QSize(2 * frameWidth(), 2 * frameWidth());
    }

    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        // As narrow as the content allows (it scrolls up and down, not
        // sideways, when the room is there), as low as a few lines.
        const QSize content = widget()->minimumSizeHint();
        const int low = std::min(content.height(), 4 * fontMetrics().height());
        return QSize(content.width() + verticalScrollBar()->sizeHint().width(), low) +
               QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

}  // namespace

AdaptiveDialogContent::AdaptiveDialogContent(int preferredWidth, std::optional<int> heightLimit, QWidget* child,
                                             QWidget* parent)
    : QWidget(parent),
      m_preferredWidth(preferredWidth),
      m_heightLimit(heightLimit),
      m_child(child),
      m_scroll(new ContentScroll(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setObjectName(QStringLiteral("adaptiveDialogScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    if (m_child) {
        // The scroll area would fill the child's background; it keeps its own.
        const bool filled = m_child->autoFillBackground();
        m_scroll->setWidget(m_child);
        m_child->setAutoFillBackground(filled);
    }
    layout->addWidget(m_scroll);
    updateLimits();
}

QSize AdaptiveDialogContent::limitsFor(QSize window, int preferredWidth, std::optional<int> heightLimit) {
    int width = std::min(preferredWidth, window.width() - 48);
    if (width <= 0) width = preferredWidth;
    // A dialog never grows past the window it stands over: what is taller
    // than 80% of that window scrolls.
    int height = window.height() > 0 ? int(std::floor(0.8 * window.height())) : QWIDGETSIZE_MAX;
    if (heightLimit) height = std::min(*heightLimit, height);
    return {width, height};
}

int AdaptiveDialogContent::titleWidth(const QString& title) {
    if (title.isEmpty()) return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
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
    QWidget* dialog = window() != this ? window() : nullptr;
    if (dialog != m_watchedDialog) {
        if (m_watchedDialog) m_watchedDialog->removeEventFilter(this);
        m_watchedDialog = dialog;
        if (dialog) dialog->installEventFilter(this);
    }
    // A dialog that sizes its frame itself (to fill a small window) keeps
    // that size.
    setMaximumSize(limitsFor(windowSize(), m_preferredWidth, m_heightLimit).expandedTo(minimumSize()));
    fitTitle();
}

void AdaptiveDialogContent::fitTitle() {
    QWidget* dialog = m_watchedDialog;
    if (!dialog || !qobject_cast<QDialog*>(dialog)) return;
    // The minimum is this frame's only while no one else has set another.
    if (m_titleMinimum >= 0 && dialog->minimumWidth() != m_titleMinimum) return;
    if (m_titleMinimum < 0 && dialog->minimumWidth() > 0) return;
    int wanted = titleWidth(dialog->windowTitle());
    if (QWidget* host = hostWindow()) wanted = std::min(wanted, host->width());
    if (wanted == dialog->minimumWidth()) return;
    m_titleMinimum = wanted;
    dialog->setMinimumWidth(wanted);
}

bool AdaptiveDialogContent::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) updateLimits();
    return QWidget::event(event);
}

bool AdaptiveDialogContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedHost && event->type() == QEvent::Resize) updateLimits();
    if (watched == m_watchedDialog && event->type() == QEvent::WindowTitleChange) fitTitle();
    return QWidget::eventFilter(watched, event);
}
