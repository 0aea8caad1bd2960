#pragma once

#include <atomic>

// Connections lent to a worker thread for the span of one statement (the
// COMMIT of a long write job, SqliteOffThreadCommit). A connection is opened
// without a mutex of its own and must never be used by two threads at once:
// while it is lent, every use by its owner waits in waitWhileLent() (called
// by SqliteConnection::handle() and close()) until the worker gives it back.
// Keyed by the connection object; the state lives here, so giving back never
// touches a connection object.
class ConnectionLending {
public:
    // Called by the owner before the worker starts.
    static void lend(const void* connection);
    // Called by the worker as its last use of the connection.
    static void giveBack(const void* connection);
    static bool isLent(const void* connection);
    // Returns at once unless `connection` is lent; then blocks until it is
    // given back.
    static void waitWhileLent(const void* connection) {
        if (s_lentCount.load(std::memory_order_acquire) > 0) waitSlow(connection);
    }

private:
    static void waitSlow(const void* connection);

    static std::atomic<int> s_lentCount;
};
