#include "data/sqlite/bounded_printf.h"

#include <sqlite3.h>

#include <map>
#include <string>

// The scratch handle of one thread and its kept "SELECT printf(?, ...)"
// statements, one per number of arguments; closed when the thread ends.
class BoundedPrintfScratch {
public:
    ~BoundedPrintfScratch() {
        for (auto& [count, stmt] : m_statements) sqlite3_finalize(stmt);
        if (m_db) sqlite3_close_v2(m_db);
    }
    // The statement for `count` arguments, or null when none can be made.
    sqlite3_stmt* statement(int count) {
        if (const auto it = m_statements.find(count); it != m_statements.end()) return it->second;
        if (!m_db && BoundedPrintf::openScratch(&m_db) != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return nullptr;
        }
        std::string sql = "SELECT printf(?1";
        for (int i = 2; i <= count; ++i) sql += ", ?" + std::to_string(i);
        sql += ")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
        m_statements.emplace(count, stmt);
        return stmt;
    }

private:
    sqlite3* m_db = nullptr;
    std::map<int, sqlite3_stmt*> m_statements;
};

namespace {

void boundedPrintf(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // printf() without arguments is NULL, as SQLite's.
    if (argc < 1) return;
    thread_local BoundedPrintfScratch scratch;
    sqlite3_stmt* stmt = scratch.statement(argc);
    if (!stmt) {
        sqlite3_result_error_nomem(context);
        return;
    }
    for (int i = 0; i < argc; ++i) sqlite3_bind_value(stmt, i + 1, argv[i]);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        sqlite3_result_error_code(context, rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    } else if (sqlite3_column_type(stmt, 0) == SQLITE_NULL && sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        // The value it would have made passes the length limit.
        sqlite3_result_error_toobig(context);
    } else {
        sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

}  // namespace

void BoundedPrintf::install(sqlite3* db) {
    for (const char* name : {"printf", "format"})
        sqlite3_create_function_v2(db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   &boundedPrintf, nullptr, nullptr, nullptr);
}
