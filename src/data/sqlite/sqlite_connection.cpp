#include "data/sqlite/sqlite_connection.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

namespace {

// True when the text holds nothing but blanks, comments and semicolons.
// Decided lexically, so a trailing statement is found even when it could not
// be prepared against the current schema.
bool isBlankSql(QByteArrayView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) ++i;
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

SqliteConnection::~SqliteConnection() { close(); }

sqlite3* SqliteConnection::handle() const {
    if (!m_handle) throw StateError(QStringLiteral("Database connection is closed"));
    return m_handle;
}

void SqliteConnection::close() {
    if (!m_handle) return;
    m_statements.clear();
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

SqliteStatement& SqliteConnection::prepared(const QString& sql) {
    sqlite3* db = handle();
    if (SqliteStatement* cached = m_statements.find(sql)) return *cached;
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView tail;
    auto stmt = std::make_unique<SqliteStatement>(db, utf8, &tail);
    if (!isBlankSql(tail)) throw ArgumentError(QStringLiteral("Only one statement may be run with arguments"));
    return m_statements.insert(sql, std::move(stmt));
}

void SqliteConnection::execute(const QString& sql, const SqlArgs& args) {
    if (!args.empty()) {
        SqliteStatement& stmt = prepared(sql);
        const SqliteStatement::ResetGuard reset(stmt);
        stmt.bindAll(args);
        stmt.run();
        return;
    }
    // A single statement without arguments (BEGIN, SAVEPOINT, RELEASE, ...)
    // is kept prepared like one with arguments; a script runs statement by
    // statement.
    sqlite3* db = handle();
    if (SqliteStatement* cached = m_statements.find(sql)) {
        const SqliteStatement::ResetGuard reset(*cached);
        cached->bindAll(args);
        cached->run();
        return;
    }
    const QByteArray utf8 = sql.toUtf8();
    QByteArrayView rest(utf8);
    bool first = true;
    while (!rest.isEmpty()) {
        QByteArrayView tail;
        auto stmt = std::make_unique<SqliteStatement>(db, rest, &tail);
        if (first && !stmt->isEmpty() && isBlankSql(tail)) {
            SqliteStatement& kept = m_statements.insert(sql, std::move(stmt));
            const SqliteStatement::ResetGuard reset(kept);
            kept.bindAll(args);
            kept.run();
            return;
        }
        first = false;
        if (!stmt->isEmpty()) {
            stmt->bindAll(args);
            stmt->run();
        }
        if (tail.size() >= rest.size()) break;
        rest = tail;
    }
}

template <typename Read>
auto SqliteConnection::withQuery(const QString& sql, const SqlArgs& args, Read read) {
    if (args.empty()) {
        // Only the first statement runs; the rest of the text is ignored.
        const QByteArray utf8 = sql.toUtf8();
        SqliteStatement stmt(handle(), utf8);
        stmt.bindAll(args);  // a statement with placeholders needs arguments
        return read(stmt);
    }
    SqliteStatement& stmt = prepared(sql);
    const SqliteStatement::ResetGuard reset(stmt);
    stmt.bindAll(args);
    return read(stmt);
}

SqlRows SqliteConnection::query(const QString& sql, const SqlArgs& args) { return withQuery(sql, args, &readAll); }

SqlTable SqliteConnection::queryTable(const QString& sql, const SqlArgs& args) {
    return withQuery(sql, args, &readTable);
}

SqlRows SqliteConnection::readAll(SqliteStatement& stmt) {
    SqlRows rows;
    if (stmt.isEmpty()) return rows;
    // The column header is read after the first step: a reused statement is
    // prepared again there when the schema changed since its last run.
    if (!stmt.step()) return rows;
    auto [columns, source] = stmt.distinctColumns();
    do {
        std::vector<SqlValue> values;
        values.reserve(source.size());
        for (int col : source) values.push_back(stmt.column(col));
        rows.emplace_back(columns, std::move(values));
    } while (stmt.step());
    return rows;
}

SqlTable SqliteConnection::readTable(SqliteStatement& stmt) {
    if (stmt.isEmpty() || !stmt.step()) return {};
    auto [columns, source] = stmt.distinctColumns();
    SqlTable::Builder table(std::move(columns));
    sqlite3_stmt* s = stmt.handle();
    do {
        for (int col : source) {
            switch (sqlite3_column_type(s, col)) {
            case SQLITE_INTEGER: table.appendInteger(sqlite3_column_int64(s, col)); break;
            case SQLITE_FLOAT: table.appendReal(sqlite3_column_double(s, col)); break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
                table.appendText(text, sqlite3_column_bytes(s, col));
                break;
            }
            case SQLITE_BLOB: {
                const auto* data = static_cast<const char*>(sqlite3_column_blob(s, col));
                table.appendBlob(data, sqlite3_column_bytes(s, col));
                break;
            }
            default: table.appendNull(); break;
            }
        }
        table.endRow();
    } while (stmt.step());
    return table.finish();
}

qint64 SqliteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle()); }

qint64 SqliteConnection::changes() const { return sqlite3_changes64(handle()); }

bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(handle()) == 0; }

void SqliteConnection::watchWrites(const QByteArray& tableName) {
    sqlite3* db = handle();
    for (const QByteArray& watched : m_watchedTables) {
        if (sqlite3_stricmp(watched.constData(), tableName.constData()) == 0) return;
    }
    m_watchedTables.push_back(tableName);
    // The connection is neither copied nor moved, so `this` stays valid for
    // the life of the handle.
    sqlite3_update_hook(db, &SqliteConnection::countWatchedWrite, this);
}

void SqliteConnection::countWatchedWrite(void* self, int, const char*, const char* table, long long) {
    auto* connection = static_cast<SqliteConnection*>(self);
    for (const QByteArray& watched : connection->m_watchedTables) {
        if (sqlite3_stricmp(watched.constData(), table) == 0) {
            ++connection->m_watchedWrites;
            return;
        }
    }
}
