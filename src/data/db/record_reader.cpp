#include "data/db/record_reader.h"

#include "core/async/pool_future.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/handle_setup.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

// Everything the worker thread owns. Only `closing` and `running` are touched
// from the calling thread as well.
struct RecordReader::Worker {
    QString path;
    Opener opener;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> executor;
    // The repository's own preference store: reads never use it, and the
    // application's store is not shared with this thread.
    MemoryPreferenceStore prefs;
    std::shared_ptr<const MetaRegistry> registry;
    std::unique_ptr<EntityRepo> repo;
    std::atomic<bool> closing = false;
    // The ticket of the read that runs now.
    ReadTicket running;

    static int progress(void* self) {
        auto* worker = static_cast<Worker*>(self);
        return worker->closing.load() || !worker->running.isCurrent() ? 1 : 0;
    }

    // The reader's settings, on the first handle and on every handle the
    // connection opens again after a storage fault.
    void setUp(SqliteConnection& connection) {
        connection.execute(QStringLiteral("PRAGMA busy_timeout = 5000;"));
        connection.execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
        connection.execute(QStringLiteral("PRAGMA cache_size = -20000;"));
        connection.execute(QStringLiteral("PRAGMA query_only = ON;"));
        connection.setInterruptCheck([this] { return progress(this) != 0; });
    }

    void open() {
        if (db) return;
        std::shared_ptr<SqliteDb> opened = opener(path);
        setUpEveryHandle(*opened, [this](SqliteConnection& connection) { setUp(connection); });
        db = std::move(opened);
        executor = std::make_unique<Sqlite3Executor>(*db);
    }

    EntityRepo& repoFor(const std::shared_ptr<const MetaRegistry>& snapshot) {
        if (!repo || registry != snapshot) {
            repo.reset();
            registry = snapshot;
            repo = std::make_unique<EntityRepo>(*executor, registry, prefs);
        }
        return *repo;
    }

    void close() {
        repo.reset();
        registry.reset();
        executor.reset();
        if (db) db->dispose();
        db.reset();
    }
};

RecordReader::RecordReader(QString path, Opener opener)
    : m_path(std::move(path)), m_worker(std::make_shared<Worker>()) {
    m_worker->path = m_path;
    m_worker->opener =
        opener ? std::move(opener) : Opener([](const QString& file) { return SqliteDb::openEncrypted(file, true); });
    m_pool.setMaxThreadCount(1);
    // One thread for the reader's whole life, so the connection always lives
    // on the thread that opened it.
    m_pool.setExpiryTimeout(-1);
}

RecordReader::~RecordReader() { closeNow(); }

void RecordReader::warmUp() {
    if (m_closed) return;
    auto worker = m_worker;
    m_pool.start([worker] {
        if (worker->closing.load()) return;
        try {
            worker->open();
        } catch (...) {
            // The next read opens again and reports the failure.
        }
    });
}

QFuture<void> RecordReader::submit(std::shared_ptr<const MetaRegistry> registry, ReadTicket ticket,
                                   std::function<void(EntityRepo&)> job, std::shared_ptr<std::exception_ptr> error) {
    return submitJob(
        std::move(ticket),
        [registry = std::move(registry), job = std::move(job)](Worker& worker) { job(worker.repoFor(registry)); },
        std::move(error));
}

QFuture<void> RecordReader::submitExecutor(ReadTicket ticket, std::function<void(DbExecutor&)> job,
                                           std::shared_ptr<std::exception_ptr> error) {
    return submitJob(
        std::move(ticket), [job = std::move(job)](Worker& worker) { job(*worker.executor); }, std::move(error));
}

QFuture<void> RecordReader::submitJob(ReadTicket ticket, std::function<void(Worker&)> job,
                                      std::shared_ptr<std::exception_ptr> error) {
    if (m_closed) {
        *error = std::make_exception_ptr(StateError(QStringLiteral("The record reader is closed.")));
        return finishedFuture();
    }
    auto worker = m_worker;
    return runOnPool(m_pool, [worker, ticket = std::move(ticket), job = std::move(job), error] {
        try {
            if (worker->closing.load()) throw StateError(QStringLiteral("The record reader is closed."));
            if (!ticket.isCurrent()) throw ReadSuperseded();
            worker->open();
            worker->running = ticket;
            job(*worker);
            worker->running = {};
        } catch (...) {
            worker->running = {};
            *error = std::current_exception();
        }
    });
}

QFuture<void> RecordReader::submitClose() {
    if (m_closed) return finishedFuture();
    m_closed = true;
    m_worker->closing = true;
    auto worker = m_worker;
    return runOnPool(m_pool, [worker] {
        worker->close();
        // The pool's thread ends only after the pool is joined, and the
        // cipher library frees its state for a thread when the thread ends:
        // free it now, so that a reader closed just before the program ends
        // leaves nothing behind.
        CipherWork::releaseThreadState();
    });
}

QCoro::Task<> RecordReader::close() {
    QFuture<void> done = submitClose();
    co_await done;
}

void RecordReader::closeNow() {
    submitClose();
    m_pool.waitForDone();
}
