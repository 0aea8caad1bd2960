#include "data/sqlite/sqlite_db.h"

#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sql_functions.h"
#include "data/sqlite/sqlite_exception.h"

#include <QFile>
#include <QFileInfo>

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

std::shared_ptr<SqliteDb> SqliteDb::open(const QString& path) { return _openInternal(path, false, false); }

std::shared_ptr<SqliteDb> SqliteDb::openEncrypted(const QString& path, bool readOnly) {
    return _openInternal(path, readOnly, true, applicationDbKey());
}

std::shared_ptr<SqliteDb> SqliteDb::_openInternal(const QString& path, bool readOnly, bool encrypted,
                                                  const QString& key) {
    if (!QFileInfo::exists(path)) throw StateError(QStringLiteral("DB file not found: ") + path);

    sqlite3* raw = nullptr;
    // Each connection is used by one thread only (the UI thread), so it needs
    // no mutex of its own.
    const int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // The connection object owns the handle from here on: any failure below
    // closes it before the error propagates.
    auto connection = std::make_shared<SqliteConnection>(raw);
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(raw, rc);

    // No part of the system attaches databases; refusing ATTACH keeps SQL
    // stored in files from elsewhere from writing files outside the database.
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    registerSqlFunctions(raw);

    if (encrypted) {
        connection->setEncrypted(true);
        connection->execute(keyPragma(key));
        connection->query(QStringLiteral("SELECT count(*) AS c FROM sqlite_master;"));
    }
    connection->execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
    if (!readOnly) {
        connection->execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        connection->execute(QStringLiteral("PRAGMA synchronous = NORMAL;"));
        connection->execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
        connection->execute(QStringLiteral("PRAGMA busy_timeout = 5000;"));
        connection->execute(QStringLiteral("PRAGMA cache_size = -20000;"));
    }
    return std::shared_ptr<SqliteDb>(new SqliteDb(std::move(connection), path, readOnly));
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

void SqliteDb::dispose() { m_connection->close(); }
