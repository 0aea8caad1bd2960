/*
 * Defers resumption with a zero-delay timer instead of resuming inside await_suspend.
 */
#include "core/async/event_loop_turn.h"

#include <QTimer>

void EventLoopTurn::await_suspend(std::coroutine_handle<> waiting) {
    QTimer::singleShot(0, [waiting] { waiting.resume(); });
}
