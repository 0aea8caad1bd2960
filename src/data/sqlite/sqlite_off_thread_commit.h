#pragma once

#include <QCoro/QCoroTask>

#include <memory>

class SqliteConnection;

// The COMMIT of a long write job run on a worker thread. Writing a large
// transaction's pages to the log takes longer than a UI thread may stall, so
// the caller awaits it in its event loop instead.
//
// The connection is lent to the worker for the COMMIT alone
// (ConnectionLending): nothing else of the connection object is used off
// its thread, and any use of the connection by its owner meanwhile waits
// until the worker is done. As SqliteConnection::commitDeferringCheckpoint(),
// the automatic checkpoint is suspended around the COMMIT and the copy of
// the log is left to BackgroundCheckpoint.
class SqliteOffThreadCommit {
public:
    // A failed COMMIT fails the task with its SqliteException and leaves the
    // transaction open (SQLite keeps it after, for example, a deferred
    // foreign key failure) for the caller to roll back.
    static QCoro::Task<> run(std::shared_ptr<SqliteConnection> connection);
};
