#include "presentation/widgets/adaptive_dialog_content.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QResizeEvent>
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
        // Room for the vertical bar too: a content that turns out a little
        // taller than planned scrolls up and down, never sideways as well.
        const QSize content = widget()->sizeHint().expandedTo(contentMinimum());
        return content + QSize(verticalScrollBar()->sizeHint().width(), 0) + QSize(2 * frameWidth(), 2 * frameWidth());
    }

    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        // As narrow as the content allows, with room for the vertical bar;
        // as tall as the content at that width. The frame's maximum (the
        // room the window leaves) bounds it, and what is taller scrolls.
        const QSize content = contentMinimum();
        int height = widget()->sizeHint().height();
        if (widget()->hasHeightForWidth()) height = std::max(height, widget()->heightForWidth(content.width()));
        return QSize(content.width() + verticalScrollBar()->sizeHint().width(), height) +
               QSize(2 * frameWidth(), 2 * frameWidth());
    }

protected:
    // The content is as wide as the view, never wider: a content that lays
    // itself out by its width (buttons that wrap into a column) sees the room
    // there is, and nothing scrolls sideways.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        fitContentWidth();
    }
    bool event(QEvent* event) override {
        const bool handled = QScrollArea::event(event);
        if (event->type() == QEvent::LayoutRequest) fitContentWidth();
        return handled;
    }

private:
    void fitContentWidth() {
        QWidget* content = widget();
        const int width = viewport()->width();
        if (!content || content->width() <= width) return;
        int height = std::max(viewport()->height(), content->minimumSizeHint().height());
        if (content->hasHeightForWidth()) height = std::max(height, content->heightForWidth(width));
        content->resize(width, height);
    }

    // The content's own minimum: what its layout needs, or more where the
    // content was given a minimum size.
    QSize contentMinimum() const { return widget()->minimumSizeHint().expandedTo(widget()->minimumSize()); }
};

}  // namespace

AdaptiveDialogContent::AdaptiveDialogContent(int preferredWidth, std::optional<int> heightLimit, QWidget* child,
                                             QWidget* parent)
    : QWidget(parent), m_preferredWidth(preferredWidth), m_heightLimit(heightLimit), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A child that scrolls itself gets the frame's room as it is; any other
    // scrolls in the frame's own scroll area.
    if (m_child && qobject_cast<QAbstractScrollArea*>(m_child)) {
        layout->addWidget(m_child);
        updateLimits();
        return;
    }
    m_scroll = new ContentScroll(this);
    m_scroll->setObjectName(QStringLiteral("adaptiveDialogScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The frame is as wide as the content's minimum and the vertical bar
    // (while the window has room): it scrolls up and down, never sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    // A child that cannot be narrower than the limit (a longer text in
    // another language) gets its minimum and room for the scroll bar beside
    // it while the window has room for them.
    const QSize window = windowSize();
    QSize limits = limitsFor(window, m_preferredWidth, m_heightLimit);
    if (m_child && m_scroll) {
        const int needed = m_child->minimumSizeHint().expandedTo(m_child->minimumSize()).width() +
                           m_scroll->verticalScrollBar()->sizeHint().width();
        limits.setWidth(std::max(limits.width(), std::min(needed, window.width() - 48)));
    }
    // A dialog that sizes its frame itself (to fill a small window) keeps
    // that size.
    setMaximumSize(limits.expandedTo(minimumSize()));
    fitTitle();
}

void AdaptiveDialogContent::fitTitle() {
    QWidget* dialog = m_watchedDialog;
    if (!dialog || !qobject_cast<QDialog*>(dialog)) return;
    // The minimum is this frame's only while no one else has set another.
    if (m_titleMinimum >= 0 && dialog->minimumWidth() != m_titleMinimum) return;
    if (m_titleMinimum < 0 && dialog->minimumWidth() > 0) return;
    // An explicit minimum replaces the one the dialog's layout would give, so
    // it covers the layout's as well.
    int wanted = titleWidth(dialog->windowTitle());
    if (QLayout* layout = dialog->layout()) wanted = std::max(wanted, layout->totalMinimumSize().width());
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
    if (watched == m_watchedDialog &&
        (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::LayoutRequest))
        fitTitle();
    return QWidget::eventFilter(watched, event);
}
