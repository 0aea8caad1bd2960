#pragma once

#include <coroutine>

// Awaited, suspends the coroutine and resumes it from the event loop of its
// thread on its next turn. A coroutine that an object resumes from
// inside one of its own calls (a network reply's finished signal, emitted
// from within its abort()) must not delete that object before the call has
// returned: Qt's code goes on using it after the signal. Waiting for the
// event loop first lets every such call return.
//
//   co_await reply;          // may resume inside reply->abort()
//   co_await EventLoopTurn();
//   // the reply may be deleted from here on
//
// The thread must run an event loop.
class EventLoopTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept {}
};
