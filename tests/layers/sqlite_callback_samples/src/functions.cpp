// SQL functions and allocator methods: the ones marked "bypass" let an
// exception out.
#include "data/sqlite/sqlite_callback.h"

#include <QString>

#include <sqlite3.h>

namespace {

void upperText(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {  // bypass
    const QByteArray text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))).toUpper().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; it is needed because text is
    // destroyed when the function returns.
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// The conversions may allocate and so throw, which is why the whole body sits in the lambda given
// to SqliteCallback::function.
void lowerText(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        // Returning without setting a result gives SQL NULL.
        if (argc < 1) return;
        // A NULL argument arrives as a null pointer, which fromUtf8 takes as a null string, so the
        // result is empty text and not NULL.
        const QByteArray text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0]))).toLower().toUtf8();
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    });
}

// A helper taking a context is not a function SQLite calls.
void resultOf(sqlite3_context* context, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The length is that of the UTF-8 bytes, which differs from text.size() outside ASCII.
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void* grab(int n) {  // bypass
    return ::operator new(static_cast<size_t>(n));
}
void drop(void* p) {
    SqliteCallback::run([p] { ::operator delete(p); });
}

}  // namespace

void install(sqlite3* db) {
    // The 1 fixes the argument count: SQLite refuses a call with another count when it prepares
    // the statement, so argv[0] exists.
    sqlite3_create_function_v2(db, "upper_text", 1, SQLITE_UTF8, nullptr, &upperText, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "lower_text", 1, SQLITE_UTF8, nullptr, &lowerText, nullptr, nullptr, nullptr);
    resultOf(nullptr, QString());
    static sqlite3_mem_methods methods{&grab, &drop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}
