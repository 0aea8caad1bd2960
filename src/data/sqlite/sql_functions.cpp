#include "data/sqlite/sql_functions.h"

#include "data/sqlite/sqlite_exception.h"

#include <QString>

#include <sqlite3.h>

namespace {

void caseFold(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = QString::fromUtf8(text, size).toCaseFolded().toUtf8();
    sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

void registerSqlFunctions(sqlite3* handle) {
    const int rc = sqlite3_create_function_v2(handle, "casefold", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              &caseFold, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(handle, rc);
}
