#include "main/quit_guard.h"

#include "core/async/event_loop_turn.h"

#include <QEvent>

QuitGuard::QuitGuard(QWidget& window, std::function<QCoro::Task<bool>()> finish, QObject* parent)
    : QObject(parent), m_window(&window), m_finish(std::move(finish)) {
    window.installEventFilter(this);
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close || m_finished) return false;
    event->ignore();
    if (!m_finishing) {
        m_finishing = true;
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
    if (!close) co_return;
    m_finished = true;
    // Closing may end the app and this guard with it: nothing follows.
    if (QPointer<QWidget> window = m_window) window->close();
}
