#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>

#include "core/errors/app_exception.h"

class SqliteDb;

// A build that ended because its builder was closed (the database closing):
// no fault of the build's own.
class IndexBuildCancelled : public StateError {
public:
    IndexBuildCancelled() : StateError(QStringLiteral("The index builder is closed.")) {}
};

// Builds indexes of an open database on a writing connection of its own and
// one worker thread that owns it: a CREATE INDEX over a table of a million
// rows takes seconds, which the UI thread must not wait through.
//
// The connection is opened on the worker (its key derivation is slow) on the
// first build and kept until close. Builds run one after another in the
// order asked. Each statement runs in a transaction of its own begun with
// BEGIN IMMEDIATE, so the write lock is held for one statement at a time and
// writers of the main connection get in between; while one holds it, they
// wait in their busy timeout. The worker waits for other writers the same
// way, up to kLockWait, and gives up sooner when the builder closes.
//
// close() interrupts the running statement (its transaction rolls back),
// drops the queued builds and closes the connection; nothing of the builder
// touches the file after it. Every build it ends, and every build asked for
// after it, fails with IndexBuildCancelled. Made, used and closed on one thread (the UI
// thread); the destructor closes and waits.
class IndexBuilder {
public:
    using Opener = std::function<std::shared_ptr<SqliteDb>(const QString& path)>;
    // Called on the worker with each statement once its transaction holds
    // the write lock, just before the statement runs; lets tests hold the
    // lock.
    using LockedHook = std::function<void(const QString& statement)>;

    // How long a statement waits for the write lock of another writer.
    static constexpr int kLockWaitMs = 30'000;

    // `opener` opens the file for writing; by default the encrypted open.
    explicit IndexBuilder(QString path, Opener opener = {});
    ~IndexBuilder();
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    const QString& path() const { return m_path; }

    // Runs the statements (CREATE INDEX IF NOT EXISTS ...) on the worker.
    // The first failure ends the build and reaches the caller; the indexes
    // built before it stay. Ended by close: IndexBuildCancelled.
    QCoro::Task<> build(QStringList statements);

    // Interrupts the running build, drops the queued ones and closes the
    // connection on the worker.
    QCoro::Task<> close();
    // The same, waiting on the calling thread.
    void closeNow();
    bool isClosed() const { return m_closed; }

    void setLockedHook(LockedHook hook);

private:
    struct Worker;

    QFuture<void> submitClose();

    QString m_path;
    std::shared_ptr<Worker> m_worker;
    QThreadPool m_pool;
    bool m_closed = false;
};
