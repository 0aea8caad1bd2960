#include "data/sqlite/sql_authorizer.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/program_tables.h"
#include "data/sqlite/sqlite_callback.h"
#include "data/sqlite/structure_write_guard.h"

#include <sqlite3.h>

#include <string>

namespace {

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

bool isInternalTable(const char* table) { return table && sqlite3_strnicmp(table, "sqlite_", 7) == 0; }

// The catalogue. SQLite asks about writing it before it asks about the
// CREATE, DROP or ALTER that writes it; leaving the answer to that second
// question names the refused statement. Statements cannot write the
// catalogue directly without PRAGMA writable_schema, which is refused.
bool isSchemaTable(const char* table) {
    if (!table) return false;
    for (const char* name : {"sqlite_master", "sqlite_temp_master", "sqlite_schema", "sqlite_temp_schema"})
        if (sqlite3_stricmp(table, name) == 0) return true;
    return false;
}

// The statement a refused action stands for, as the user would write it.
QString describe(int action, const char* a, const char* b) {
    switch (action) {
    case SQLITE_PRAGMA: return QStringLiteral("PRAGMA ") + text(a);
    case SQLITE_ATTACH: return QStringLiteral("ATTACH");
    case SQLITE_DETACH: return QStringLiteral("DETACH");
    case SQLITE_TRANSACTION: return text(a).toUpper();
    case SQLITE_SAVEPOINT: return QStringLiteral("SAVEPOINT (") + text(a).toUpper() + QLatin1Char(')');
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX: return QStringLiteral("CREATE INDEX");
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE: return QStringLiteral("CREATE TABLE");
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER: return QStringLiteral("CREATE TRIGGER");
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW: return QStringLiteral("CREATE VIEW");
    case SQLITE_CREATE_VTABLE: return QStringLiteral("CREATE VIRTUAL TABLE");
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX: return QStringLiteral("DROP INDEX");
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE: return QStringLiteral("DROP TABLE");
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER: return QStringLiteral("DROP TRIGGER");
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW: return QStringLiteral("DROP VIEW");
    case SQLITE_DROP_VTABLE: return QStringLiteral("DROP VIRTUAL TABLE");
    case SQLITE_ALTER_TABLE: return QStringLiteral("ALTER TABLE");
    case SQLITE_REINDEX: return QStringLiteral("REINDEX");
    case SQLITE_ANALYZE: return QStringLiteral("ANALYZE");
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: return QStringLiteral("a write to ") + text(a);
    case SQLITE_FUNCTION: return text(b) + QStringLiteral("()");
    default: return QStringLiteral("action %1 (%2 %3)").arg(action).arg(text(a), text(b)).trimmed();
    }
}

// Reads, recursive queries and functions other than SQLCipher's own (they
// copy or re-key whole databases): what every confinement allows.
bool isPlainRead(int action, const char* function) {
    switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return true;
    case SQLITE_FUNCTION: return !function || sqlite3_strnicmp(function, "sqlcipher", 9) != 0;
    default: return false;
    }
}

// DROP TABLE, VIEW or virtual table: SQLite then asks for a DELETE of the
// same table before it drops it.
bool isDropOfTable(int action) {
    switch (action) {
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_VTABLE: return true;
    default: return false;
    }
}

// The table of the DROP asked last on this thread. A statement is prepared
// on one thread, and SQLite asks the two questions of a DROP one after the
// other within one prepare.
thread_local std::string t_droppedTable;

}  // namespace

void SqlAuthorizer::install(sqlite3* db) { sqlite3_set_authorizer(db, &SqlAuthorizer::callback, this); }

QString SqlAuthorizer::refusalMessage(const QString& what) { return QStringLiteral("Stored SQL may not run ") + what; }

void SqlAuthorizer::beginPrepare() {
    m_wroteRows = false;
    m_insertsOrDeletes = false;
    m_refused.clear();
}

void SqlAuthorizer::finishPrepare(sqlite3_stmt* stmt) const {
    if (stmt && !m_wroteRows && !sqlite3_stmt_readonly(stmt))
        throw StateError(refusalMessage(QStringLiteral("VACUUM or another statement that rewrites the file")));
}

int SqlAuthorizer::callback(void* self, int action, const char* a, const char* b, const char* /*database*/,
                            const char* trigger) {
    // What cannot be decided is refused.
    return SqliteCallback::run(SQLITE_DENY,
                               [&] { return static_cast<SqlAuthorizer*>(self)->decide(action, a, b, trigger); });
}

int SqlAuthorizer::decideCheck(int action, const char* a, const char* b, const char* trigger) {
    // Statements of the schema's own triggers are not the user's text: they
    // keep the stored-SQL rules.
    if (trigger) {
        const SqlCheckRule* check = m_check;
        m_check = nullptr;
        const int verdict = decide(action, a, b, trigger);
        m_check = check;
        return verdict;
    }
    if (isPlainRead(action, b)) return SQLITE_OK;
    switch (action) {
    case SQLITE_UPDATE:
        if (!m_check->updateTable.isEmpty() && a && b &&
            QString::fromUtf8(a).compare(m_check->updateTable, Qt::CaseInsensitive) == 0 &&
            QString::fromUtf8(b).compare(m_check->updateColumn, Qt::CaseInsensitive) == 0) {
            m_wroteRows = true;
            return SQLITE_OK;
        }
        if (m_refused.isEmpty()) m_refused = QStringLiteral("a write to ") + text(a) + QLatin1Char('.') + text(b);
        return SQLITE_DENY;
    case SQLITE_DELETE:
        if (!m_check->deleteTable.isEmpty() && a &&
            QString::fromUtf8(a).compare(m_check->deleteTable, Qt::CaseInsensitive) == 0) {
            m_wroteRows = true;
            return SQLITE_OK;
        }
        break;
    default: break;
    }
    if (m_refused.isEmpty()) m_refused = describe(action, a, b);
    return SQLITE_DENY;
}

int SqlAuthorizer::decide(int action, const char* a, const char* b, const char* trigger) {
    // A trigger's DELETE goes row by row (IGNORE still deletes): emptying
    // the table at once would pass a change capture opened later on the
    // connection, when the statement that fires the trigger is kept.
    // A DELETE of a table the structure guard watches goes row by row too,
    // so that the guard hears of every row (StructureWriteGuard). Not the
    // DELETE that SQLite asks right after the DROP of that same table: there
    // IGNORE would leave the table in place without a word.
    if (!m_active) {
        const bool drop = isDropOfTable(action);
        const bool dropping = action == SQLITE_DELETE && a && t_droppedTable == a;
        t_droppedTable = drop && a ? std::string(a) : std::string();
        if (action != SQLITE_DELETE || dropping) return SQLITE_OK;
        return trigger || StructureWriteGuard::hearsEveryRowOf(a) ? SQLITE_IGNORE : SQLITE_OK;
    }
    if (m_check) return decideCheck(action, a, b, trigger);
    if ((action == SQLITE_INSERT || action == SQLITE_DELETE) && !trigger && !isSchemaTable(a))
        m_insertsOrDeletes = true;
    if (isPlainRead(action, b)) return SQLITE_OK;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (isSchemaTable(a)) return SQLITE_OK;
        // The program's own tables (the change log, metadata, settings,
        // presets, calendars, booking rules) are never stored SQL's to write.
        if (!isInternalTable(a) && !ProgramTables::contains(a)) {
            m_wroteRows = true;
            // For a DELETE, IGNORE still deletes, but row by row instead of
            // emptying the table at once: the update hook then sees every
            // row, so the change log and the narrowing checks do too.
            return action == SQLITE_DELETE ? SQLITE_IGNORE : SQLITE_OK;
        }
        break;
    default: break;
    }
    if (m_refused.isEmpty()) m_refused = describe(action, a, b);
    return SQLITE_DENY;
}
