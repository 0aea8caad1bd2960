#include "data/sqlite/sqlite_connection.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

namespace {

// True when the text holds another statement (not only blanks or comments).
bool holdsStatement(sqlite3* db, QByteArrayView text) {
    while (!text.isEmpty()) {
        QByteArrayView tail;
        SqliteStatement next(db, text, &tail);
        if (!next.isEmpty()) return true;
        if (tail.size() >= text.size()) break;
        text = tail;
    }
    return false;
}

}  // namespace

SqliteConnection::~SqliteConnection() { close(); }

sqlite3* SqliteConnection::handle() const {
    if (!m_handle) throw StateError(QStringLiteral("Database connection is closed"));
    return m_handle;
}

void SqliteConnection::close() {
    if (!m_handle) return;
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

void SqliteConnection::execute(const QString& sql, const SqlArgs& args) {
    sqlite3* db = handle();
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView rest(utf8);
    if (!args.empty()) {
        QByteArrayView tail;
        SqliteStatement stmt(db, rest, &tail);
        if (holdsStatement(db, tail))
            throw ArgumentError(QStringLiteral("Only one statement may be run with arguments"));
        stmt.bindAll(args);
        stmt.run();
        return;
    }
    while (!rest.isEmpty()) {
        QByteArrayView tail;
        SqliteStatement stmt(db, rest, &tail);
        if (!stmt.isEmpty()) {
            stmt.bindAll(args);
            stmt.run();
        }
        if (tail.size() >= rest.size()) break;
        rest = tail;
    }
}

SqlRows SqliteConnection::query(const QString& sql, const SqlArgs& args) {
    const QByteArray utf8 = sql.toUtf8();
    SqliteStatement stmt(handle(), utf8);
    stmt.bindAll(args);
    SqlRows rows;
    if (stmt.isEmpty()) return rows;
    auto [columns, source] = stmt.distinctColumns();
    while (stmt.step()) {
        std::vector<SqlValue> values;
        values.reserve(source.size());
        for (int col : source) values.push_back(stmt.column(col));
        rows.emplace_back(columns, std::move(values));
    }
    return rows;
}

qint64 SqliteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle()); }

qint64 SqliteConnection::changes() const { return sqlite3_changes64(handle()); }

bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(handle()) == 0; }
