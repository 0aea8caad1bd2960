#pragma once

#include "core/errors/app_exception.h"
#include "data/db/read_ticket.h"
#include "domain/meta/meta_registry.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DbExecutor;
class EntityRepo;
class SqliteDb;

// The read-only second connection of an open database and the one worker
// thread that owns it, so that long reads never stall the UI thread.
//
// The connection is opened on the worker (its key derivation is slow), on
// the first read or by `warmUp`; a failed open is tried again by the next
// read. Every read runs a function with an EntityRepo over this connection
// and the registry snapshot given with the read; reads run one after another
// in the order asked. Each read reads the newest committed data (WAL): no
// read transaction stays open between reads.
//
// A read whose ticket is no longer the newest of its sequence is not started,
// and one already running is interrupted (a progress handler); both end in
// ReadSuperseded or the interrupted statement's SqliteException. Callers
// still compare tickets when a result arrives.
//
// Made, used and closed on one thread (the UI thread); the object must
// outlive the reads it runs, which `close` and the destructor ensure.
class RecordReader {
public:
    using Opener = std::function<std::shared_ptr<SqliteDb>(const QString& path)>;
    // Awaited on the calling thread after a read finished and before its
    // result is handed back; lets tests hold one result back.
    using ResultHold = std::function<QCoro::Task<>(quint64 generation)>;

    // `opener` opens the file read-only; by default the encrypted open.
    explicit RecordReader(QString path, Opener opener = {});
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    const QString& path() const { return m_path; }

    // Starts opening the connection on the worker.
    void warmUp();

    template <typename T>
    QCoro::Task<T> read(std::shared_ptr<const MetaRegistry> registry, std::function<T(EntityRepo&)> body,
                        ReadTicket ticket = {});

    // As read, with the connection's executor alone: the repository kept
    // for the registry reads stays as it is (reads of tables outside any
    // registry, such as app_meta and sync_log).
    template <typename T>
    QCoro::Task<T> readExecutor(std::function<T(DbExecutor&)> body, ReadTicket ticket = {});

    // Interrupts the running read, drops the queued ones and closes the
    // connection on the worker; reads asked for later fail.
    QCoro::Task<> close();
    // The same, waiting on the calling thread.
    void closeNow();
    bool isClosed() const { return m_closed; }

    void setResultHold(ResultHold hold) { m_resultHold = std::move(hold); }

private:
    struct Worker;

    // Runs `job` on the worker with the repository; the future finishes once
    // it has run (or failed, leaving its failure in `error`).
    QFuture<void> submit(std::shared_ptr<const MetaRegistry> registry, ReadTicket ticket,
                         std::function<void(EntityRepo&)> job, std::shared_ptr<std::exception_ptr> error);
    QFuture<void> submitExecutor(ReadTicket ticket, std::function<void(DbExecutor&)> job,
                                 std::shared_ptr<std::exception_ptr> error);
    QFuture<void> submitJob(ReadTicket ticket, std::function<void(Worker&)> job,
                            std::shared_ptr<std::exception_ptr> error);
    QFuture<void> submitClose();

    QString m_path;
    std::shared_ptr<Worker> m_worker;
    QThreadPool m_pool;
    ResultHold m_resultHold;
    bool m_closed = false;
};

template <typename T>
QCoro::Task<T> RecordReader::read(std::shared_ptr<const MetaRegistry> registry, std::function<T(EntityRepo&)> body,
                                  ReadTicket ticket) {
    auto result = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    const quint64 generation = ticket.generation;
    QFuture<void> done = submit(
        std::move(registry), std::move(ticket),
        [body = std::move(body), result](EntityRepo& repo) { result->emplace(body(repo)); }, error);
    ResultHold hold = m_resultHold;
    co_await done;
    if (hold) co_await hold(generation);
    if (*error) std::rethrow_exception(*error);
    co_return std::move(**result);
}

template <typename T>
QCoro::Task<T> RecordReader::readExecutor(std::function<T(DbExecutor&)> body, ReadTicket ticket) {
    auto result = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    const quint64 generation = ticket.generation;
    QFuture<void> done = submitExecutor(
        std::move(ticket), [body = std::move(body), result](DbExecutor& executor) { result->emplace(body(executor)); },
        error);
    ResultHold hold = m_resultHold;
    co_await done;
    if (hold) co_await hold(generation);
    if (*error) std::rethrow_exception(*error);
    co_return std::move(**result);
}
