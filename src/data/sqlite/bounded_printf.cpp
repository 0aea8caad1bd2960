#include "data/sqlite/bounded_printf.h"

#include "data/sqlite/sqlite_callback.h"

#include <sqlite3.h>

#include <QtGlobal>

#include <algorithm>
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

// The arguments after the format as SQLite's printf() takes them: in turn,
// 0 once they run out.
class FormatArguments {
public:
    FormatArguments(sqlite3_value** argv, int argc) : m_argv(argv), m_argc(argc) {}
    qint64 nextInteger() { return m_next < m_argc ? sqlite3_value_int64(m_argv[m_next++]) : 0; }
    void skip() {
        if (m_next < m_argc) ++m_next;
    }

private:
    sqlite3_value** m_argv;
    int m_argc;
    int m_next = 1;
};

// A width or precision given as "*": the argument as an int, as SQLite
// reads it.
int starValue(FormatArguments& args) { return static_cast<int>(static_cast<quint32>(args.nextInteger())); }

// The fewest bytes SQLite's printf() makes of these arguments, reading the
// format as SQLite reads it: the text outside conversions, each
// conversion's width, and the precision of %c (a repeat count) and of the
// integer conversions (a least number of digits). Counting stops at a
// conversion this does not know, so the answer is never more than SQLite
// makes.
qint64 leastPrintfLength(sqlite3_value** argv, int argc) {
    const auto* fmt = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!fmt) return 0;
    FormatArguments args(argv, argc);
    qint64 total = 0;
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            ++total;
            continue;
        }
        char c = *++fmt;
        if (c == 0) return total + 1;
        qint64 width = 0;
        qint64 precision = -1;
        bool done = false;
        do {
            switch (c) {
            case '-': case '+': case ' ': case '#': case '!': case '0': case ',': break;
            case 'l':
                c = *++fmt;
                if (c == 'l') c = *++fmt;
                done = true;
                break;
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
                quint32 wx = quint32(c - '0');
                while ((c = *++fmt) >= '0' && c <= '9') wx = wx * 10 + quint32(c - '0');
                width = wx & 0x7fffffff;
                if (c != '.' && c != 'l') done = true;
                else --fmt;
                break;
            }
            case '*': {
                const int w = starValue(args);
                width = w >= 0 ? w : (w >= -2147483647 ? -qint64(w) : 0);
                if ((c = fmt[1]) != '.' && c != 'l') {
                    c = *++fmt;
                    done = true;
                }
                break;
            }
            case '.': {
                c = *++fmt;
                if (c == '*') {
                    const int p = starValue(args);
                    precision = p >= 0 ? p : (p >= -2147483647 ? -qint64(p) : -1);
                    c = *++fmt;
                } else {
                    quint32 px = 0;
                    while (c >= '0' && c <= '9') {
                        px = px * 10 + quint32(c - '0');
                        c = *++fmt;
                    }
                    precision = px & 0x7fffffff;
                }
                if (c == 'l') --fmt;
                else done = true;
                break;
            }
            default: done = true; break;
            }
        } while (!done && (c = *++fmt) != 0);
        qint64 least = 1;
        switch (c) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
            args.skip();
            least = std::max<qint64>(precision, 1);
            break;
        case 'c':
            args.skip();
            least = std::max<qint64>(precision, 1);
            break;
        case 's': case 'z': case 'q': case 'Q': case 'w': case 'f': case 'e': case 'E': case 'g': case 'G':
            args.skip();
            least = 0;
            break;
        case '%': break;
        default: return total;  // SQLite stops here or does something this does not count
        }
        total += std::max(width, least);
    }
    return total;
}

void boundedPrintf(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        // printf() without arguments is NULL, as SQLite's.
        if (argc < 1) return;
        // A result that cannot fit is refused before any of it is made.
        if (sqlite3_value_type(argv[0]) != SQLITE_NULL &&
            leastPrintfLength(argv, argc) > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1)) {
            sqlite3_result_error_toobig(context);
            return;
        }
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
    });
}

}  // namespace

void BoundedPrintf::install(sqlite3* db) {
    for (const char* name : {"printf", "format"})
        sqlite3_create_function_v2(db, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   &boundedPrintf, nullptr, nullptr, nullptr);
}
