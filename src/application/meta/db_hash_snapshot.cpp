/*
 * Keeps a saved content hash in a single app_meta row and computes the current hash for
 * comparison. The text goes in as hash, bar and time, and parsing takes it apart again. The
 * session overloads wrap the main connection in a temporary executor, while hashing goes through
 * the record reader so that it works on the reader's own connection.
 */
#include "application/meta/db_hash_snapshot.h"

#include "application/db/db_session.h"
#include "data/db/db_content_hasher.h"
#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_db.h"

// For example, "abc|t1|x" gives hash "abc" and time "t1" and ignores the rest, while "abc" alone
// gives a hash without a time.
std::optional<DbHashSnapshot> DbHashSnapshot::parse(const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    const QStringList parts = value.split(QLatin1Char('|'));
    DbHashSnapshot snapshot{parts.at(0), std::nullopt};
    if (parts.size() >= 2) snapshot.savedAt = parts.at(1);
    return snapshot;
}

std::optional<DbHashSnapshot> DbHashSnapshot::load(DbExecutor& executor) {
    const SqlRows rows =
        executor.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key='db_hash_snapshot' LIMIT 1"));
    // A missing row and an SQL NULL both count as nothing stored.
    if (rows.empty() || rows.front().size() == 0 || rows.front().at(0).isNull()) return std::nullopt;
    return parse(rows.front().at(0).toText());
}

void DbHashSnapshot::save(DbExecutor& executor, const QString& hash, const QString& savedAt) {
    executor.rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('db_hash_snapshot', ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {hash + QLatin1Char('|') + savedAt});
}

QCoro::Task<std::optional<QString>> computeDbHashOnReader(RecordReader& reader) {
    // The reader's repository is only the way to its connection here.
    static const auto noEntities = std::make_shared<const MetaRegistry>();
    try {
        co_return co_await reader.read<std::optional<QString>>(noEntities, [](EntityRepo& repo) {
            // The hasher needs the raw connection, which is reached through the concrete executor
            // type; another executor yields none.
            auto* executor = dynamic_cast<Sqlite3Executor*>(&repo.executor());
            if (!executor) return std::optional<QString>();
            // Without a surrounding transaction each table could be read at a different commit,
            // and the hash would mix states.
            executor->rawUpdate(QStringLiteral("BEGIN;"));
            std::optional<QString> hash;
            try {
                hash = DbContentHasher::compute(executor->connection());
            } catch (...) {
                // The error is swallowed here so that the ROLLBACK below still runs and the
                // reader's connection does not stay inside the transaction.
                hash.reset();
            }
            executor->rawUpdate(QStringLiteral("ROLLBACK;"));
            return hash;
        });
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

std::optional<DbHashSnapshot> DbHashSnapshot::load(const DbSession& session) {
    Sqlite3Executor executor(*session.db());
    return load(executor);
}

void DbHashSnapshot::save(const DbSession& session, const QString& hash, const QString& savedAt) {
    Sqlite3Executor executor(*session.db());
    save(executor, hash, savedAt);
}

QCoro::Task<std::optional<QString>> computeDbHashOfSession(const DbSession& session) {
    // Taken before the first suspension: the session need not outlive it.
    const std::shared_ptr<RecordReader> reader = session.recordReader();
    co_return co_await computeDbHashOnReader(*reader);
}
