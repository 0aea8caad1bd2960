#include "data/sqlite/sqlcipher_log.h"

#include "data/sqlite/sqlite_connection.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// Runs a pragma on a throwaway in-memory connection (the log settings are
// the library's, not a connection's); true when it answered "0" (SQLITE_OK)
// or, for pragmas that answer with a level, anything at all.
bool pragma(sqlite3* db, const QByteArray& sql, bool answerIsStatus) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    bool ok = !answerIsStatus;
    if (sqlite3_step(stmt) == SQLITE_ROW && answerIsStatus) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        ok = text && qstrcmp(text, "0") == 0;
    }
    sqlite3_finalize(stmt);
    return ok;
}

}  // namespace

bool SqlCipherLog::route(const QString& logFile) {
    sqlite3* db = nullptr;
    if (SqliteConnection::openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    bool ok = false;
    if (logFile.isEmpty()) {
        ok = pragma(db, "PRAGMA cipher_log = off", true) && pragma(db, "PRAGMA cipher_log_level = NONE", false);
    } else {
        QByteArray path = QFile::encodeName(logFile);
        path.replace('\'', "''");
        ok = pragma(db, "PRAGMA cipher_log_level = WARN", false) &&
             pragma(db, "PRAGMA cipher_log = '" + path + "'", true);
    }
    sqlite3_close_v2(db);
    return ok;
}
