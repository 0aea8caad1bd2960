#include "main/quit_guard.h"

#include "core/async/event_loop_turn.h"
#include "presentation/widgets/quit_wait_overlay.h"

#include <QEvent>

QuitGuard::QuitGuard(QWidget& window, std::function<QCoro::Task<bool>()> finish, QObject* parent)
    : QObject(parent), m_window(&window), m_finish(std::move(finish)) {
    window.installEventFilter(this);
    // Work that ends at once closes the window without a flash of the layer.
    m_waitingTimer = new QTimer(this);
    m_waitingTimer->setSingleShot(true);
    m_waitingTimer->setInterval(kShowWaitingAfterMs);
    connect(m_waitingTimer, &QTimer::timeout, this, &QuitGuard::showWaiting);
}

void QuitGuard::showWaiting() {
    if (!m_finishing || m_waiting || !m_window) return;
    m_waiting = new QuitWaitOverlay(*m_window);
}

void QuitGuard::hideWaiting() {
    m_waitingTimer->stop();
    if (m_waiting) m_waiting->deleteLater();
    m_waiting = nullptr;
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close || m_finished) return false;
    event->ignore();
    if (!m_finishing) {
        m_finishing = true;
        m_waitingTimer->start();
        finishThenClose();
    }
    return true;
}

QCoro::Task<> QuitGuard::finishThenClose() {
    QPointer<QuitGuard> self(this);
    // The close event is handled first: the window is closed again only
    // from the event loop, never from inside its own close.
    co_await EventLoopTurn();
    if (!self) co_return;
    const bool close = co_await m_finish();
    if (!self) co_return;
    m_finishing = false;
    if (!close) {
        hideWaiting();
        co_return;
    }
    m_waitingTimer->stop();
    m_finished = true;
    // Closing may end the app and this guard with it: nothing follows.
    if (QPointer<QWidget> window = m_window) window->close();
}
