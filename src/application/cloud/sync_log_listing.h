#pragma once

#include <QString>

class DbExecutor;
class DbSession;

// The newest entries of the change log as text, one line per entry
// ("#" id " sent=" sent " " table "(" record id ") op=" op " ts=" ts),
// newest first.
class SyncLogListing {
public:
    static constexpr int kLimit = 200;

    // The lines of the newest kLimit entries joined by "\n", trailing white
    // space removed; empty when the log holds none. Read failures reach the
    // caller.
    static QString read(DbExecutor& executor);
    // The same over the session's main connection.
    static QString read(const DbSession& session);
};
