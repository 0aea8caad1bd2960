/*
 * Shows transient messages over a host widget, one at a time from a queue, with bars that stay
 * until dismissed stacked at the bottom beneath them. The messenger creates a view per bar and
 * starts it when its turn comes; the view's timer or action button ends in dismiss(), whose signal
 * makes the messenger drop the view and show the next. Positions are worked out again when a bar
 * starts, a staying bar goes or the host is resized.
 */
#include "presentation/utils/snack_bar_messenger.h"
#include "core/utils/elided_quote.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kFloatingMargin = 12;
constexpr int kMaxFloatingWidth = 640;
}  // namespace

SnackBarView::SnackBarView(const SnackBar& bar, QWidget* host)
    : QFrame(host), m_bar(bar), m_label(new QLabel(this)), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setAutoFillBackground(true);
    setFrameShape(bar.floating ? QFrame::StyledPanel : QFrame::NoFrame);
    m_label->setTextFormat(bar.format);
    // A plain message may quote what a file holds: the label word-wraps, so
    // its text is bounded. Rich texts are the program's own.
    m_label->setText(bar.format == Qt::RichText ? bar.text : ElidedQuote::message(bar.text));
    m_label->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->addWidget(m_label, 1);
    if (!bar.actionLabel.isEmpty()) {
        m_action = new QPushButton(bar.actionLabel, this);
        m_action->setFlat(true);
        layout->addWidget(m_action);
        connect(m_action, &QPushButton::clicked, this, [this] {
            if (m_bar.onAction) m_bar.onAction();
            dismiss();
        });
    }
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBarView::dismiss);
    // Hidden until start(), since a queued bar may have to wait for its turn.
    hide();
}

void SnackBarView::start() {
    show();
    raise();
    // The time runs from showing, not from queueing, so waiting does not shorten a bar's display.
    if (!m_bar.untilDismissed) m_timer->start(m_bar.duration);
}

void SnackBarView::dismiss() {
    // The timer, the action button and the caller can each get here; only the first call emits the
    // signal and schedules the deletion.
    if (m_dismissed) return;
    m_dismissed = true;
    m_timer->stop();
    hide();
    // Emitted before deleteLater(), so the handlers can still compare and remove the live view.
    emit dismissed();
    deleteLater();
}

SnackBarMessenger::SnackBarMessenger(QWidget* host, const SnackBarLog* log) : QObject(host), m_host(host), m_log(log) {
    setObjectName(QStringLiteral("snackBarMessenger"));
    host->installEventFilter(this);
}

SnackBarMessenger* SnackBarMessenger::of(const QWidget* context) {
    // Climbs from window to parent window, so a dialog without a messenger of its own uses that of
    // the window it belongs to.
    for (const QWidget* w = context ? context->window() : nullptr; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (auto* messenger = w->findChild<SnackBarMessenger*>(QString(), Qt::FindDirectChildrenOnly)) return messenger;
    }
    return nullptr;
}

SnackBarView* SnackBarMessenger::showSnackBar(const SnackBar& bar) {
    auto* view = new SnackBarView(bar, m_host);
    if (bar.untilDismissed) {
        // Connected before start(), and removes entries whose view has already gone along with
        // this one.
        connect(view, &SnackBarView::dismissed, this, [this, view] {
            m_staying.removeIf([view](const QPointer<SnackBarView>& p) { return p.isNull() || p.data() == view; });
            placeAll();
        });
        m_staying.append(view);
        view->start();
        placeAll();
        return view;
    }
    connect(view, &SnackBarView::dismissed, this, [this, view] {
        // Asked before the removal, which changes what is current. Dismissing a bar that still
        // waits must not restart the one on show.
        const bool wasCurrent = current() == view;
        m_queue.removeIf([view](const QPointer<SnackBarView>& p) { return p.isNull() || p.data() == view; });
        if (wasCurrent) showNext();
    });
    m_queue.append(view);
    // A bar on show stays in the queue until it is dismissed, so a size of 1 means nothing is
    // ahead of this one.
    if (m_queue.size() == 1) showNext();
    return view;
}

QList<SnackBarView*> SnackBarMessenger::staying() const {
    QList<SnackBarView*> out;
    for (const QPointer<SnackBarView>& view : m_staying)
        if (view) out.append(view.data());
    return out;
}

void SnackBarMessenger::showNext() {
    if (SnackBarView* view = current()) {
        view->start();
        placeAll();
    }
}

void SnackBarMessenger::placeAll() const {
    int below = 0;
    // Each staying bar raises the next by its own height and margin; the queued bar on show comes
    // last, on top of the stack.
    for (SnackBarView* view : staying()) below += place(view, below);
    if (SnackBarView* view = current()) place(view, below);
}

// Places one bar with its lower edge `below` pixels above the host's bottom, plus its margin, and
// returns the height it used. On a 1000 x 600 host a floating bar 48 high is 640 wide at x 180 and
// y 540, and returns 60 for the next bar.
int SnackBarMessenger::place(SnackBarView* view, int below) const {
    const QRect area = m_host->rect();
    const int width = view->bar().floating
                          ? std::min(kMaxFloatingWidth, std::max(0, area.width() - 2 * kFloatingMargin))
                          : area.width();
    // heightForWidth() is not positive when the layout has no height for a width; the size hint
    // serves then.
    const int height = view->heightForWidth(width) > 0 ? view->heightForWidth(width) : view->sizeHint().height();
    const int bottomMargin = view->bar().floating ? kFloatingMargin : 0;
    view->setGeometry((area.width() - width) / 2, area.height() - below - height - bottomMargin, width, height);
    return height + bottomMargin;
}

bool SnackBarMessenger::eventFilter(QObject* watched, QEvent* event) {
    // The bars are not in a layout of the host, so they have to be moved by hand when its size
    // changes.
    if (watched == m_host && event->type() == QEvent::Resize) {
        placeAll();
    }
    return QObject::eventFilter(watched, event);
}
