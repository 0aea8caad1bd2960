#pragma once

#include <nlohmann/json.hpp>

struct sqlite3_stmt;

// Binds one value of a template package row to a prepared statement's
// parameter: null, a boolean as 0 or 1, a number or text. Numbers beyond a
// 64-bit integer are bound as reals. Returns false, binding nothing, for an
// object or an array, which no column takes as it stands.
bool bindTemplateRowValue(sqlite3_stmt* stmt, int index, const nlohmann::ordered_json& value);
