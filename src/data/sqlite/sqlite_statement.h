#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, finalized when the object goes away.
class SqliteStatement {
public:
    // Prepares the first statement of `sql`. `tail` (optional) receives the
    // text after it. The statement may be empty (only blanks or comments):
    // isEmpty() then tells, and step() is done at once.
    SqliteStatement(sqlite3* db, QByteArrayView sql, QByteArrayView* tail = nullptr);

    bool isEmpty() const { return !m_stmt; }
    int parameterCount() const;

    // Binds values to the placeholders in order; the count must match.
    void bindAll(const SqlArgs& args);
    void bind(int index, const SqlValue& value);

    // Advances; true while a row is available.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    void reset();

    int columnCount() const;
    QString columnName(int index) const;
    SqlValue column(int index) const;
    // The distinct column names of the result, in first-appearance order,
    // with the result column holding each name's value (the last one wins).
    std::pair<std::shared_ptr<const SqlColumns>, std::vector<int>> distinctColumns() const;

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
    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    QString m_sql;
};
