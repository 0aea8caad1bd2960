#include "data/sqlite/sqlite_db.h"

#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sql_functions.h"
#include "data/sqlite/sqlite_exception.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

#include <sqlite3.h>

namespace {

QString keyPragma(const QString& key) {
    QString escaped = key;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("PRAGMA key = '") + escaped + QStringLiteral("';");
}

}  // namespace

SqliteDb::SqliteDb(std::shared_ptr<SqliteConnection> connection, QString path, bool readOnly)
    : m_connection(std::move(connection)), m_path(std::move(path)), m_readOnly(readOnly) {}

SqliteDb::~SqliteDb() { dispose(); }

std::shared_ptr<SqliteDb> SqliteDb::open(const QString& path) { return openInternal(path, false, false); }

std::shared_ptr<SqliteDb> SqliteDb::openEncrypted(const QString& path, bool readOnly) {
    return openInternal(path, readOnly, true, applicationDbKey());
}

namespace {

void executeOn(sqlite3* db, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_exec(db, utf8.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(db, rc, sql, SqliteException::Operation::open);
}

// Opens the file and sets the handle up: the key and its check when
// encrypted, the SQL functions and the connection's pragmas. Closes the
// handle again on any failure.
sqlite3* openHandle(const QString& path, bool readOnly, bool encrypted, const QString& key) {
    if (!QFileInfo::exists(path)) throw StateError(QStringLiteral("DB file not found: ") + path);

    sqlite3* raw = nullptr;
    // Each connection is used by one thread only (the UI thread), so it needs
    // no mutex of its own.
    const int flags =
        SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    const int rc = SqliteConnection::openHandle(QFile::encodeName(path).constData(), flags, &raw);
    try {
        if (rc != SQLITE_OK) throw SqliteException::fromConnection(raw, rc, {}, SqliteException::Operation::open);

        registerSqlFunctions(raw);
        // Waits for another connection's lock (a worker reading the file)
        // from the first statement on: the key check and the switch to the
        // write-ahead log would otherwise fail at once as "database is locked".
        if (!readOnly) sqlite3_busy_timeout(raw, 5000);

        if (encrypted) {
            executeOn(raw, keyPragma(key));
            executeOn(raw, QStringLiteral("SELECT count(*) AS c FROM sqlite_master;"));
        }
        executeOn(raw, QStringLiteral("PRAGMA foreign_keys = ON;"));
        if (!readOnly) {
            executeOn(raw, QStringLiteral("PRAGMA journal_mode = WAL;"));
            executeOn(raw, QStringLiteral("PRAGMA synchronous = NORMAL;"));
            executeOn(raw, QStringLiteral("PRAGMA temp_store = MEMORY;"));
            executeOn(raw, QStringLiteral("PRAGMA cache_size = -20000;"));
        }
    } catch (...) {
        sqlite3_close_v2(raw);
        throw;
    }
    return raw;
}

}  // namespace

std::shared_ptr<SqliteDb> SqliteDb::openInternal(const QString& path, bool readOnly, bool encrypted,
                                                 const QString& key) {
    auto connection = std::make_shared<SqliteConnection>(openHandle(path, readOnly, encrypted, key));
    connection->setEncrypted(encrypted);
    // After a storage fault the connection opens the same file again with
    // the same key and settings.
    connection->setReopener([path, readOnly, encrypted, key] { return openHandle(path, readOnly, encrypted, key); });
    return std::shared_ptr<SqliteDb>(new SqliteDb(std::move(connection), path, readOnly));
}

std::shared_ptr<SqliteDb> SqliteDb::openToInspect(const QString& path, bool encrypted) {
    if (!QFileInfo::exists(path)) throw StateError(QStringLiteral("DB file not found: ") + path);
    return openToInspect(path, encrypted, SqlitePrivateCopy::whenNeeded(path));
}

std::shared_ptr<SqliteDb> SqliteDb::openToInspect(const QString& path, bool encrypted,
                                                  const std::shared_ptr<const SqlitePrivateCopy>& copy) {
    const QString key = encrypted ? applicationDbKey() : QString();
    if (copy) {
        std::shared_ptr<SqliteDb> db = openInternal(copy->path(), true, encrypted, key);
        db->m_path = path;
        db->m_privateCopy = copy;
        return db;
    }
    const SqliteSideFiles sideFiles(path);
    std::shared_ptr<SqliteDb> db;
    try {
        db = openInternal(path, true, encrypted, key);
    } catch (...) {
        sideFiles.removeEmptyMadeSince();
        throw;
    }
    db->m_inspectedSideFiles = sideFiles;
    return db;
}

void SqliteDb::tx(const std::function<void()>& body) {
    m_connection->execute(QStringLiteral("BEGIN;"));
    try {
        body();
        m_connection->execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        try {
            m_connection->execute(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // The first failure is the one that matters; a failed rollback
            // (the transaction may already be gone) is not reported over it.
        }
        throw;
    }
}

void SqliteDb::dispose() {
    m_connection->close();
    if (const std::optional<SqliteSideFiles> sideFiles = std::exchange(m_inspectedSideFiles, std::nullopt))
        sideFiles->removeEmptyMadeSince();
    // The copy goes once no other look holds it.
    m_privateCopy.reset();
}
