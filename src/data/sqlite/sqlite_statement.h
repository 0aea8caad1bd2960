#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <memory>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, finalized when the object goes away.
class SqliteStatement {
public:
    // Prepares the first statement of `sql`. `tail` (optional) receives the
    // text after it. The statement may be empty (only blanks or comments):
    // isEmpty() then tells, and step() is done at once.
    SqliteStatement(sqlite3* db, QByteArrayView sql, QByteArrayView* tail = nullptr);
    // Not movable: SQLite may point into the statement's text buffers.
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Text buffers larger than this are released at reset().
    static constexpr size_t kKeptTextCapacity = 64 * 1024;

    bool isEmpty() const { return !m_stmt; }
    int parameterCount() const;

    // Binds values to the placeholders in order; the count must match.
    // Texts are converted into UTF-8 buffers the statement keeps (their
    // capacity survives between runs, up to kKeptTextCapacity) and bound
    // without a further copy; a buffer is only rewritten while its
    // placeholder is unbound, that is after reset(). Before reset() a
    // statement binds copies instead.
    void bindAll(const SqlArgs& args);
    void bind(int index, const SqlValue& value);

    // Advances; true while a row is available.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    // Rewinds and unbinds every placeholder. A statement stepped through
    // handle() must be rewound here too before it is bound again.
    void reset();

    int columnCount() const;
    QString columnName(int index) const;
    SqlValue column(int index) const;
    // The distinct column names of the result, in first-appearance order,
    // with the result column holding each name's value (the last one wins).
    // Call after the first step. The header is built once and handed out
    // again until SQLite prepares the statement anew (after a schema
    // change), so every run of a cached statement shares it; the positions
    // stay valid until the next call.
    std::pair<std::shared_ptr<const SqlColumns>, std::span<const int>> distinctColumns();

    sqlite3_stmt* handle() const { return m_stmt.get(); }

    // Resets a reused statement when its user is done, on every path, so it
    // holds no lock and no bound values between uses.
    class ResetGuard {
    public:
        explicit ResetGuard(SqliteStatement& stmt) : m_stmt(stmt) {}
        ~ResetGuard() { m_stmt.reset(); }
        ResetGuard(const ResetGuard&) = delete;
        ResetGuard& operator=(const ResetGuard&) = delete;

    private:
        SqliteStatement& m_stmt;
    };

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const;
    };
    // The UTF-8 form of one placeholder's text; `bound` while SQLite points
    // into it.
    struct TextBuffer {
        std::string utf8;
        bool bound = false;
    };
    int bindText(int index, const QString& text);

    sqlite3* m_db;
    // Declared before the statement, so the statement is finalized while the
    // buffers it points into still exist.
    std::vector<TextBuffer> m_texts;
    bool m_stepped = false;
    std::shared_ptr<const SqlColumns> m_header;
    std::vector<int> m_headerSource;
    int m_headerWidth = -1;
    int m_headerPrepares = -1;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    QString m_sql;
};
