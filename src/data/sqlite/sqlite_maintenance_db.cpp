#include "data/sqlite/sqlite_maintenance_db.h"

#include "data/sqlite/sql_functions.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_exception.h"

#include <QUrl>

#include <sqlite3.h>

namespace {

constexpr int kMaxAttachedFiles = 2;

// A file name in SQLite's URI form, so it can carry open options. Every
// character with a meaning in a URI is percent-encoded.
QString fileUri(const QString& path, const QString& query) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QLatin1Char('?') + query;
}

}  // namespace

SqliteMaintenanceDb::SqliteMaintenanceDb() {
    sqlite3* raw = nullptr;
    const int rc = SqliteConnection::openHandle(
        ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, &raw);
    m_connection = std::make_unique<SqliteConnection>(raw);
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(raw, rc);
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, kMaxAttachedFiles);
    registerSqlFunctions(raw);
}

SqliteMaintenanceDb::~SqliteMaintenanceDb() = default;

void SqliteMaintenanceDb::attach(const QString& schema, const QString& path, Access access,
                                 const std::optional<QString>& key) {
    const QString uri =
        fileUri(path, access == Access::readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rwc"));
    // Without a key the file is attached as plaintext: an empty key is
    // SQLCipher's word for "no encryption".
    m_connection->execute(QStringLiteral("ATTACH DATABASE ? AS ") + quoteIdentifier(schema) + QStringLiteral(" KEY ?;"),
                          {SqlValue(uri), SqlValue(key.value_or(QString()))});
}

void SqliteMaintenanceDb::detach(const QString& schema) {
    m_connection->execute(QStringLiteral("DETACH DATABASE ") + quoteIdentifier(schema) + QStringLiteral(";"));
}

void SqliteMaintenanceDb::exportInto(const QString& target, const QString& source) {
    m_connection->query(QStringLiteral("SELECT sqlcipher_export(?, ?);"), {SqlValue(target), SqlValue(source)});
}
