#include "application/db/index_builder.h"

#include "core/async/pool_future.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/handle_setup.h"
#include "data/sqlite/sqlite_callback.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoro/QCoroFuture>

#include <sqlite3.h>

#include <atomic>
#include <exception>
#include <mutex>

namespace {

constexpr int kIndexBuilderPauseMs = 5;


}  // namespace

// Everything the worker thread owns. `closing` and the hook are touched from
// the calling thread as well.
struct IndexBuilder::Worker {
    QString path;
    Opener opener;
    std::shared_ptr<SqliteDb> db;
    std::atomic<bool> closing = false;
    std::mutex hookMutex;
    LockedHook hook;

    // Stops the running statement once the builder closes.
    static int progress(void* self) { return static_cast<Worker*>(self)->closing.load() ? 1 : 0; }

    // Waits for the write lock in short pauses, so that a close does not
    // wait for the whole time a writer may hold it.
    static int busy(void* self, int attempt) {
        return SqliteCallback::run(0, [&] {
            const auto* worker = static_cast<Worker*>(self);
            if (worker->closing.load() || attempt >= kLockWaitMs / kIndexBuilderPauseMs) return 0;
            sqlite3_sleep(kIndexBuilderPauseMs);
            return 1;
        });
    }

    // On the first handle and on every handle the connection opens again
    // after a storage fault.
    void setUp(SqliteConnection& connection) {
        sqlite3_busy_handler(connection.handle(), &Worker::busy, this);
        connection.setInterruptCheck([this] { return progress(this) != 0; });
    }

    void open() {
        if (db) return;
        std::shared_ptr<SqliteDb> opened = opener(path);
        setUpEveryHandle(*opened, [this](SqliteConnection& connection) { setUp(connection); });
        db = std::move(opened);
    }

    void runLocked(const QString& statement) {
        LockedHook held;
        {
            const std::lock_guard<std::mutex> lock(hookMutex);
            held = hook;
        }
        if (held) held(statement);
        if (closing.load()) throw IndexBuildCancelled();
    }

    void run(const QStringList& statements) {
        open();
        SqliteConnection& connection = *db->connection();
        for (const QString& statement : statements) {
            if (closing.load()) throw IndexBuildCancelled();
            connection.execute(QStringLiteral("BEGIN IMMEDIATE;"));
            try {
                runLocked(statement);
                connection.execute(statement);
                connection.execute(QStringLiteral("COMMIT;"));
            } catch (...) {
                try {
                    if (connection.isOpen() && connection.inTransaction())
                        connection.execute(QStringLiteral("ROLLBACK;"));
                } catch (...) {
                    // The statement's failure is the one to report; closing
                    // the connection rolls back what is left.
                }
                throw;
            }
        }
    }

    void close() {
        if (db) db->dispose();
        db.reset();
    }
};

IndexBuilder::IndexBuilder(QString path, Opener opener)
    : m_path(std::move(path)), m_worker(std::make_shared<Worker>()) {
    m_worker->path = m_path;
    m_worker->opener = opener ? std::move(opener) : Opener([](const QString& file) {
        return SqliteDb::openEncrypted(file);
    });
    m_pool.setMaxThreadCount(1);
    // One thread for the builder's whole life, so the connection always
    // lives on the thread that opened it.
    m_pool.setExpiryTimeout(-1);
}

IndexBuilder::~IndexBuilder() { closeNow(); }

void IndexBuilder::setLockedHook(LockedHook hook) {
    const std::lock_guard<std::mutex> lock(m_worker->hookMutex);
    m_worker->hook = std::move(hook);
}

QCoro::Task<> IndexBuilder::build(QStringList statements) {
    if (m_closed) throw IndexBuildCancelled();
    auto error = std::make_shared<std::exception_ptr>();
    QFuture<void> done = runOnPool(m_pool, [worker = m_worker, statements = std::move(statements), error] {
        try {
            worker->run(statements);
        } catch (...) {
            // Whatever the closing made fail (an interrupted statement, a
            // lock no longer waited for) is the cancellation.
            *error = worker->closing.load() ? std::make_exception_ptr(IndexBuildCancelled())
                                            : std::current_exception();
        }
    });
    // Nothing of the builder is used after this point: it may be closed and
    // gone by the time the build ends.
    co_await done;
    if (*error) std::rethrow_exception(*error);
}

QFuture<void> IndexBuilder::submitClose() {
    if (m_closed) return finishedFuture();
    m_closed = true;
    m_worker->closing = true;
    return runOnPool(m_pool, [worker = m_worker] {
        worker->close();
        // The pool's thread ends only when the pool is joined; free the
        // cipher library's state for it now.
        CipherWork::releaseThreadState();
    });
}

QCoro::Task<> IndexBuilder::close() {
    QFuture<void> done = submitClose();
    co_await done;
}

void IndexBuilder::closeNow() {
    submitClose();
    m_pool.waitForDone();
}
