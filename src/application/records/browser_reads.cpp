/*
 * Runs the entity browser's table, lookup and child-grid reads as coroutines on the worker's
 * reader. A method packs its query into a function that owns copies of its arguments, pairs it
 * with the registry copy from snapshot(), and hands both to RecordReader::read, whose result it
 * awaits. The relation reads run on the main repository instead when there is no reader. The
 * registry copy is the state shared between calls on one handle.
 */
#include "application/records/browser_reads.h"

#include "core/errors/app_exception.h"
#include "data/db/record_reader.h"

// Each read takes what it needs before its first co_await and touches no
// member after it: the handle may be gone when the read ends.

std::shared_ptr<const MetaRegistry> BrowserReads::snapshot(const std::shared_ptr<const MetaRegistry>& registry) {
    // A copy of the map shares its data, and a refill of the registry in
    // place makes the next read copy anew.
    if (!m_snapshot || !m_snapshot->isSharedWith(*registry))
        m_snapshot = std::make_shared<const MetaRegistry>(*registry);
    // Handing out shared ownership lets a read already under way keep the copy it began with when
    // a later call puts a new one in m_snapshot.
    return m_snapshot;
}

QCoro::Task<EntityRowsReader::Result> BrowserReads::rows(std::shared_ptr<const MetaRegistry> registry,
                                                         EntityRowsReader::Request request, ReadTicket ticket) {
    // The local pointer lives in the coroutine frame, so the reader survives the suspension even
    // if the handle that owns m_reader is destroyed meanwhile.
    const std::shared_ptr<RecordReader> reader = m_reader;
    std::function<EntityRowsReader::Result(EntityRepo&)> body = [request](EntityRepo& repo) {
        return EntityRowsReader::read(repo, request);
    };
    // snapshot() uses members, so it has to be evaluated here, while the task is made, and not
    // after the await.
    QCoro::Task<EntityRowsReader::Result> read =
        reader->read<EntityRowsReader::Result>(snapshot(registry), std::move(body), std::move(ticket));
    co_return co_await std::move(read);
}

QCoro::Task<RecordRows> BrowserReads::fallbackRows(std::shared_ptr<const MetaRegistry> registry, EntityMeta meta,
                                                   ReadTicket ticket,
                                                   std::shared_ptr<StoppedFormulas> stoppedFormulas) {
    const std::shared_ptr<RecordReader> reader = m_reader;
    std::function<RecordRows(EntityRepo&)> body = [meta, stoppedFormulas](EntityRepo& repo) {
        return EntityRowsReader::readFallback(repo, meta, stoppedFormulas);
    };
    QCoro::Task<RecordRows> read = reader->read<RecordRows>(snapshot(registry), std::move(body), std::move(ticket));
    co_return co_await std::move(read);
}

QCoro::Task<> BrowserReads::lookup(std::shared_ptr<const MetaRegistry> registry, RepoRead read, ReadTicket ticket) {
    const std::shared_ptr<RecordReader> reader = m_reader;
    // Thrown inside a coroutine, this error is stored in the returned task and reaches the caller
    // when the task is awaited, not at the call itself.
    if (!reader) throw StateError(QStringLiteral("The database has no read connection."));
    // The caller's function returns nothing, while the reader is asked for a typed result; the
    // constant true fills that place and is dropped after the await.
    std::function<bool(EntityRepo&)> body = [read = std::move(read)](EntityRepo& repo) {
        read(repo);
        return true;
    };
    QCoro::Task<bool> task = reader->read<bool>(snapshot(registry), std::move(body), std::move(ticket));
    co_await std::move(task);
}

QCoro::Task<RelationRowsReader::Result> BrowserReads::relationRows(std::shared_ptr<const MetaRegistry> registry,
                                                                   RelationRowsReader::Request request) {
    std::function<RelationRowsReader::Result(EntityRepo&)> body = [request](EntityRepo& repo) {
        return RelationRowsReader::read(repo, request);
    };
    const std::shared_ptr<RecordReader> reader = m_reader;
    // Without a reader the query runs to its end before the call returns, on the calling thread.
    // The registry argument is not used on this path: the read goes by whatever registry the main
    // repository holds.
    if (!reader) co_return body(*m_main);
    QCoro::Task<RelationRowsReader::Result> read =
        reader->read<RelationRowsReader::Result>(snapshot(registry), std::move(body));
    co_return co_await std::move(read);
}

QCoro::Task<RelationRowsReader::Changes> BrowserReads::relationChanges(std::shared_ptr<const MetaRegistry> registry,
                                                                       RelationRowsReader::Request request,
                                                                       QSet<qint64> childKeys,
                                                                       QHash<QString, QSet<qint64>> labelKeys) {
    std::function<RelationRowsReader::Changes(EntityRepo&)> body = [request, childKeys, labelKeys](EntityRepo& repo) {
        return RelationRowsReader::readChanges(repo, request, childKeys, labelKeys);
    };
    const std::shared_ptr<RecordReader> reader = m_reader;
    if (!reader) co_return body(*m_main);
    QCoro::Task<RelationRowsReader::Changes> read =
        reader->read<RelationRowsReader::Changes>(snapshot(registry), std::move(body));
    co_return co_await std::move(read);
}
