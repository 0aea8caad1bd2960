/*
 * Maps one JSON scalar to the SQLite bind call that can hold it, choosing by the value's stored
 * type. The statement is neither stepped nor reset here; both are left to the caller.
 */
#include "application/templates/template_row_binding.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>

bool bindTemplateRowValue(sqlite3_stmt* stmt, int index, const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::null:
        sqlite3_bind_null(stmt, index);
        return true;
    case Type::boolean:
        sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
        return true;
    case Type::number_integer:
        sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        return true;
    case Type::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        // 9223372036854775807 still binds as an integer; 9223372036854775808 goes to the real
        // branch and may lose its low digits.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max()))
            sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(number));
        else
            sqlite3_bind_double(stmt, index, static_cast<double>(number));
        return true;
    }
    case Type::number_float:
        sqlite3_bind_double(stmt, index, value.get<double>());
        return true;
    case Type::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the JSON string must
        // stay unchanged until the statement has run.
        sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        return true;
    }
    default:
        return false;
    }
}
