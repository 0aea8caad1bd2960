#pragma once

#include "data/sqlite/sql_value.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// How the sync engine reads values of the server's JSON and moves values
// between JSON and the database.
class CloudSyncJson {
public:
    using Json = nlohmann::ordered_json;

    // A value "as text": a JSON string as it stands, null as an empty text,
    // anything else in its compact JSON form.
    static QString text(const Json& value);
    // The entry `key` of an object as text; empty when absent or null.
    static QString textAt(const Json& object, const char* key);
    // Whether the object has `key` with a non-null value.
    static bool has(const Json& object, const char* key);
    // A value read as a whole number: its text form parsed as a decimal
    // integer; none when it does not parse.
    static std::optional<qint64> integer(const Json& value);
    static std::optional<qint64> integerAt(const Json& object, const char* key);
    // True only for the JSON true.
    static bool flagAt(const Json& object, const char* key);

    // The value bound for a JSON value: null, integers (true as 1), reals,
    // texts; lists and objects as their JSON text.
    static SqlValue toSql(const Json& value);
    // The JSON of a database value; a BLOB as base64 text.
    static Json fromSql(const SqlValue& value);
};
