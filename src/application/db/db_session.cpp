/*
 * Keeps the helpers of an open database (cloud sync session, record reader, index builder) and
 * closes them with its handle. They sit in static maps keyed by the handle's address, not in the
 * session object, so a renamed session over the same handle finds them again. The accessors purge
 * expired entries, look up, then create; close() takes the helpers down before it disposes the
 * handle. The maps have no lock, so calls must not overlap across threads.
 */
#include "application/db/db_session.h"

#include "application/cloud/cloud_sync_session.h"
#include "application/db/index_builder.h"
#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <exception>
#include <unordered_map>

namespace {

// Cloud sync sessions by handle identity. An entry holds no strong reference
// to its handle: a handle that has gone away leaves an expired entry, which is
// treated as absent and purged (its address may be reused by a new handle).
struct CloudSessionEntry {
    std::weak_ptr<SqliteDb> handle;
    std::shared_ptr<CloudSyncSession> session;
};

std::unordered_map<const SqliteDb*, CloudSessionEntry>& cloudSessions() {
    static std::unordered_map<const SqliteDb*, CloudSessionEntry> sessions;
    return sessions;
}

DbSession::CloudSyncSessionFactory& sessionFactory() {
    static DbSession::CloudSyncSessionFactory factory;
    return factory;
}

std::shared_ptr<CloudSyncSession> makeCloudSyncSession(const SqliteDb& db, const QString& path) {
    if (sessionFactory()) return sessionFactory()(db, path);
    return std::make_shared<CloudSyncSession>(std::make_unique<CloudSyncService>(Sqlite3Executor(db), path));
}

// Record readers by handle identity, kept like the cloud sync sessions.
struct ReaderEntry {
    std::weak_ptr<SqliteDb> handle;
    std::shared_ptr<RecordReader> reader;
};

std::unordered_map<const SqliteDb*, ReaderEntry>& readers() {
    static std::unordered_map<const SqliteDb*, ReaderEntry> entries;
    return entries;
}

// Index builders by handle identity, kept like the record readers.
struct IndexBuilderEntry {
    std::weak_ptr<SqliteDb> handle;
    std::shared_ptr<IndexBuilder> builder;
};

std::unordered_map<const SqliteDb*, IndexBuilderEntry>& indexBuilders() {
    static std::unordered_map<const SqliteDb*, IndexBuilderEntry> entries;
    return entries;
}

// Runs before the accessors' lookups: without it, a new handle allocated at a freed one's address
// would be given the old file's session, reader or builder.
void purgeExpired() {
    std::erase_if(cloudSessions(), [](const auto& item) { return item.second.handle.expired(); });
    std::erase_if(readers(), [](const auto& item) { return item.second.handle.expired(); });
    std::erase_if(indexBuilders(), [](const auto& item) { return item.second.handle.expired(); });
}

}  // namespace

DbSession::DbSession(QString path, int schemaVersion, std::shared_ptr<SqliteDb> db, std::optional<QString> name)
    : m_path(std::move(path)), m_schemaVersion(schemaVersion), m_db(std::move(db)), m_name(std::move(name)) {
    // An empty name counts as none, so callers need only test for presence.
    if (m_name && m_name->isEmpty()) m_name.reset();
}

std::shared_ptr<CloudSyncSession> DbSession::cloudSessionOf(const SqliteDb& db) {
    purgeExpired();
    auto it = cloudSessions().find(&db);
    return it == cloudSessions().end() ? nullptr : it->second.session;
}

std::shared_ptr<CloudSyncSession> DbSession::cloudSync() const {
    if (auto existing = cloudSessionOf(*m_db)) return existing;
    auto session = makeCloudSyncSession(*m_db, m_path);
    cloudSessions()[m_db.get()] = CloudSessionEntry{m_db, session};
    return session;
}

std::shared_ptr<RecordReader> DbSession::recordReader() const {
    purgeExpired();
    auto it = readers().find(m_db.get());
    if (it != readers().end()) return it->second.reader;
    // A reader whose file cannot be opened again after a storage fault loses
    // the database as the handle itself would: it tells the handle's lost
    // handler (on the reader's thread).
    std::weak_ptr<SqliteConnection> owner;
    // Weak, because the map keeps the reader and its opener alive: a strong reference would hold
    // the connection past its handle.
    if (m_db) owner = m_db->connection();
    auto reader = std::make_shared<RecordReader>(m_path, [owner](const QString& file) {
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(file, true);
        db->connection()->setLostHandler([owner] {
            // The handler is looked up when the fault happens, so the one installed last is told,
            // even if it was set after this reader was made.
            const std::shared_ptr<SqliteConnection> connection = owner.lock();
            if (connection && connection->lostHandler()) connection->lostHandler()();
        });
        return db;
    });
    reader->warmUp();
    readers()[m_db.get()] = ReaderEntry{m_db, reader};
    return reader;
}

std::shared_ptr<IndexBuilder> DbSession::indexBuilder() const {
    purgeExpired();
    auto it = indexBuilders().find(m_db.get());
    if (it != indexBuilders().end()) return it->second.builder;
    auto builder = std::make_shared<IndexBuilder>(m_path);
    indexBuilders()[m_db.get()] = IndexBuilderEntry{m_db, builder};
    return builder;
}

void DbSession::setCloudSyncSessionFactory(CloudSyncSessionFactory factory) { sessionFactory() = std::move(factory); }

QCoro::Task<> DbSession::close() const {
    // Held by the coroutine itself: this session object may be destroyed while a close below is
    // awaited, and the reference keeps the handle's entries from expiring meanwhile.
    const std::shared_ptr<SqliteDb> db = m_db;
    const std::shared_ptr<CloudSyncSession> sync = cloudSessionOf(*db);
    std::exception_ptr failure;
    auto builder = indexBuilders().find(db.get());
    if (builder != indexBuilders().end()) {
        const std::shared_ptr<IndexBuilder> owned = builder->second.builder;
        // Erased before the wait: the iterator might not survive a change to the map during it,
        // and a request made meanwhile gets a new builder, not the one closing.
        indexBuilders().erase(builder);
        co_await owned->close();
    }
    auto reader = readers().find(db.get());
    if (reader != readers().end()) {
        const std::shared_ptr<RecordReader> owned = reader->second.reader;
        readers().erase(reader);
        co_await owned->close();
    }
    if (sync) {
        // A failure is kept instead of leaving at once, so the entry is still erased and the
        // handle disposed before the caller sees it.
        try {
            co_await sync->close();
        } catch (...) {
            failure = std::current_exception();
        }
        // By key, since the map may have changed during the wait; until here cloudSync() still
        // returns the session being closed.
        cloudSessions().erase(db.get());
    }
    db->dispose();
    if (failure) std::rethrow_exception(failure);
}
