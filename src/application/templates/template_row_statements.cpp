/*
 * Writes JSON rows through prepared statements that are cached by column list. A run turns the
 * column names into a key, finds or prepares the statement for it, binds the values by position
 * and steps it. The same columns in another order make another key, and so another statement.
 */
#include "application/templates/template_row_statements.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

TemplateRowStatements::TemplateRowStatements(sqlite3* handle) : m_handle(handle) {}

// Defaulted here because the header only forward-declares SqliteStatement, and the map's
// unique_ptr needs the full type to delete it.
TemplateRowStatements::~TemplateRowStatements() = default;

void TemplateRowStatements::run(const std::vector<const std::string*>& columns, const std::vector<const Json*>& values,
                                const Builder& build) {
    // Keyed by the names joined with a character no name holds.
    m_key.clear();
    // The separator keeps lists apart that would join alike: "a", "bc" and "ab", "c" would both
    // read "abc" without it.
    for (const std::string* name : columns) {
        m_key += *name;
        m_key += '\0';
    }
    // A new key inserts an empty pointer. If building or preparing throws, it stays empty and the
    // next run tries again.
    std::unique_ptr<SqliteStatement>& statement = m_byColumns[m_key];
    if (!statement) {
        QStringList names;
        names.reserve(qsizetype(columns.size()));
        for (const std::string* name : columns)
            names.append(QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size())));
        statement = std::make_unique<SqliteStatement>(m_handle, build(names).toUtf8());
    }
    // Declared before the first bind, so its destructor also runs when a bind is refused or the
    // step throws.
    const SqliteStatement::ResetGuard rewind(*statement);
    // SQLite numbers parameters from 1.
    int index = 1;
    for (const Json* value : values) {
        if (!bindValue(statement->handle(), index++, *value))
            throw ArgumentError(QStringLiteral("A template row value must be null, a number or text"));
    }
    statement->run();
}

bool TemplateRowStatements::bindValue(sqlite3_stmt* stmt, int index, const Json& value) {
    using Type = Json::value_t;
    switch (value.type()) {
    case Type::null: sqlite3_bind_null(stmt, index); return true;
    case Type::boolean: sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0); return true;
    case Type::number_integer: sqlite3_bind_int64(stmt, index, value.get<std::int64_t>()); return true;
    case Type::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max()))
            sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(number));
        else
            sqlite3_bind_double(stmt, index, static_cast<double>(number));
        return true;
    }
    case Type::number_float: sqlite3_bind_double(stmt, index, value.get<double>()); return true;
    case Type::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // The text is not copied, so the row's JSON must outlive the step in run().
        sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        return true;
    }
    default: return false;
    }
}
