/*
 * Gives a SQLite connection the program's own scalar functions for use in SQL text. Registration
 * binds each name to a callback on one handle, so it has to run on a connection before statements
 * naming these functions are prepared there. On a call, the callback does its work inside
 * SqliteCallback::function, mostly turning its arguments into SqlValue through valueOf(), and
 * hands SQLite a copy of the result. The callbacks here keep nothing between calls.
 */
#include "data/sqlite/sql_functions.h"

#include "core/utils/secret_mask.h"
#include "data/sqlite/sql_row_filter.h"
#include "data/sqlite/sql_value.h"
#include "data/sqlite/sqlite_callback.h"
#include "data/sqlite/sqlite_exception.h"

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <exception>
#include <vector>

namespace {

SqlValue valueOf(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return SqlValue(static_cast<qint64>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_value_double(value));
    case SQLITE_TEXT: {
        // The text is fetched before its size: fetching may convert the value to UTF-8, and the
        // byte count must be that of the converted text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return SqlValue(QString::fromUtf8(text, sqlite3_value_bytes(value)));
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_value_blob(value);
        const int size = sqlite3_value_bytes(value);
        // SQLite gives a null pointer for a blob of no bytes; the empty literal makes a byte array
        // that is empty but not null.
        return SqlValue(size > 0 ? QByteArray(static_cast<const char*>(data), size) : QByteArray(""));
    }
    default: return {};
    }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, as `utf8` is gone when this returns. An
// empty string becomes empty text, not NULL.
void resultText(sqlite3_context* context, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void caseFold(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const int size = sqlite3_value_bytes(argv[0]);
        // Folds by Unicode rules, beyond ASCII letters: "Задача" and "ЗАДАЧА" both give "задача".
        const QByteArray folded = QString::fromUtf8(text, size).toCaseFolded().toUtf8();
        sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    });
}

void valueText(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        // Integers and texts read the same in SQLite: handed back as they are.
        const int type = sqlite3_value_type(argv[0]);
        if (type == SQLITE_TEXT || type == SQLITE_INTEGER) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            sqlite3_result_text(context, text, sqlite3_value_bytes(argv[0]), SQLITE_TRANSIENT);
            return;
        }
        // Reals and blobs remain: their text is the one SqlValue writes, not SQLite's own
        // conversion.
        resultText(context, valueOf(argv[0]).toText());
    });
}

// Blank parts leave no doubled space: ' red ', '' and 'box' give 'red box'. With no part left the
// result is empty text.
void labelJoin(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        QStringList texts;
        for (int i = 0; i < argc; ++i) {
            const QString text = valueOf(argv[i]).toText().trimmed();
            if (!text.isEmpty()) texts.append(text);
        }
        resultText(context, texts.join(QLatin1Char(' ')));
    });
}

void secretMaskOf(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
        resultText(context, secretMask(valueOf(argv[0]).toText()));
    });
}

void rowFilter(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SqliteCallback::function(context, [&] {
        std::vector<SqlValue> values;
        values.reserve(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) values.push_back(valueOf(argv[i]));
        // SQLite has no boolean type, so the verdict goes back as the integer 1 or 0, which a
        // WHERE clause can test directly.
        sqlite3_result_int(context, SqlRowFilter::holds(std::move(values)) ? 1 : 0);
    });
}

// The default flags suit functions whose result follows from their arguments alone. SQLite may
// then reuse a result and allow the function in an index, so changing what one returns for the
// same input would leave such an index with old values.
void registerFunction(sqlite3* handle, const char* name, int argc,
                      void (*function)(sqlite3_context*, int, sqlite3_value**),
                      int flags = SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS) {
    const int rc = sqlite3_create_function_v2(handle, name, argc, SQLITE_UTF8 | flags, nullptr, function, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(handle, rc);
}

}  // namespace

// An argument count of -1 accepts any number. The first failure throws, leaving the functions
// after it unregistered.
void registerSqlFunctions(sqlite3* handle) {
    registerFunction(handle, "casefold", 1, &caseFold);
    registerFunction(handle, "valuetext", 1, &valueText);
    registerFunction(handle, "labeljoin", -1, &labelJoin);
    registerFunction(handle, "secretmask", 1, &secretMaskOf);
    // Its result depends on the calling thread's scope: neither
    // deterministic nor usable from a schema.
    registerFunction(handle, "rowfilter", -1, &rowFilter, 0);
}
