#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// What one checked prepare of user SQL may do (SqlAuthorizer::CheckScope):
// read, call functions and run recursive queries; with a target, also
// update that one column of that one table, or delete rows of that one
// table. Nothing else.
struct SqlCheckRule {
    QString updateTable;
    QString updateColumn;
    QString deleteTable;

    static SqlCheckRule readOnly() { return {}; }
    static SqlCheckRule updateOf(const QString& table, const QString& column) { return {table, column, {}}; }
    static SqlCheckRule deleteFrom(const QString& table) { return {{}, {}, table}; }
    bool writes() const { return !updateTable.isEmpty() || !deleteTable.isEmpty(); }
};

// Confines SQL that comes from database files (formulas, rule conditions,
// action steps, bulk expressions): such statements may read, call functions
// and insert, update or delete rows of ordinary tables, nothing else. No
// PRAGMA, ATTACH or DETACH, no CREATE, DROP or ALTER, no transaction or
// savepoint statements, no VACUUM, no writes to SQLite's own tables.
//
// SQLite asks the authorizer while it prepares a statement, and again when
// it prepares a cached statement anew after a schema change; running a
// prepared statement costs nothing more. The authorizer is installed once
// per connection (again after the connection reopens its file) and confines
// only while a Scope or CheckScope is open. The connection's own statements
// are allowed everything, with one change: a DELETE in a trigger goes row by
// row instead of emptying its table at once (decide() says why).
class SqlAuthorizer {
public:
    SqlAuthorizer() = default;
    SqlAuthorizer(const SqlAuthorizer&) = delete;
    SqlAuthorizer& operator=(const SqlAuthorizer&) = delete;

    void install(sqlite3* db);

    // Confines every statement prepared on the connection while it lives.
    class Scope {
    public:
        explicit Scope(SqlAuthorizer& authorizer) : m_authorizer(authorizer), m_was(authorizer.m_active) {
            m_authorizer.m_active = true;
        }
        ~Scope() { m_authorizer.m_active = m_was; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SqlAuthorizer& m_authorizer;
        bool m_was;
    };

    // Confines every statement prepared on the connection while it lives to
    // `rule`, which must outlive the scope. Meant for prepare-only checks:
    // the statements are never stepped under it.
    class CheckScope {
    public:
        CheckScope(SqlAuthorizer& authorizer, const SqlCheckRule& rule)
            : m_authorizer(authorizer), m_was(authorizer.m_check), m_wasActive(authorizer.m_active) {
            m_authorizer.m_check = &rule;
            m_authorizer.m_active = true;
        }
        ~CheckScope() {
            m_authorizer.m_check = m_was;
            m_authorizer.m_active = m_wasActive;
        }
        CheckScope(const CheckScope&) = delete;
        CheckScope& operator=(const CheckScope&) = delete;

    private:
        SqlAuthorizer& m_authorizer;
        const SqlCheckRule* m_was;
        bool m_wasActive;
    };

    // Call before preparing a confined statement.
    void beginPrepare();
    // Call after preparing one successfully: fails when a statement that
    // writes changed no table row (VACUUM asks no authorizer).
    void finishPrepare(sqlite3_stmt* stmt) const;
    // The refusal of the last confined prepare, empty when none; a failed
    // prepare with a refusal reports it in place of SQLite's "not authorized".
    const QString& refused() const { return m_refused; }
    // True when the last confined prepare inserts or deletes rows at its top
    // level (INSERT, REPLACE, DELETE, also behind WITH or a comment), as
    // opposed to writes of the triggers it fires.
    bool insertedOrDeleted() const { return m_insertsOrDeletes; }
    // The error for a refusal: "Stored SQL may not run <what>".
    static QString refusalMessage(const QString& what);

private:
    static int callback(void* self, int action, const char* a, const char* b, const char* database,
                        const char* trigger);
    int decide(int action, const char* a, const char* b, const char* trigger);
    int decideCheck(int action, const char* a, const char* b, const char* trigger);

    bool m_active = false;
    const SqlCheckRule* m_check = nullptr;
    bool m_wroteRows = false;
    bool m_insertsOrDeletes = false;
    QString m_refused;
};
