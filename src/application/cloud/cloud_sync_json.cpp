/*
 * Reads loosely typed JSON values and converts single values to and from database values. The
 * lookups by key first check that they were given an object, then hand the entry they find to the
 * plain-value readers, so an absent key and a non-object give the same empty result. No state is
 * kept between calls.
 */
#include "application/cloud/cloud_sync_json.h"

using Json = nlohmann::ordered_json;

QString CloudSyncJson::text(const Json& value) {
    if (value.is_null()) return {};
    // Tested before dump(), which would put quotes and escapes around a string.
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(value.dump());
}

QString CloudSyncJson::textAt(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : text(*it);
}

bool CloudSyncJson::has(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

std::optional<qint64> CloudSyncJson::integer(const Json& value) {
    // Other kinds go through their text: the string " 42 " gives 42, while 5.0 and true read as
    // "5.0" and "true" and give none.
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_null()) return std::nullopt;
    bool ok = false;
    const qint64 number = text(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<qint64> CloudSyncJson::integerAt(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : integer(*it);
}

bool CloudSyncJson::flagAt(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

SqlValue CloudSyncJson::toSql(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return SqlValue();
    case Json::value_t::boolean: return SqlValue(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer: return SqlValue(value.get<qint64>());
    // The JSON parser stores non-negative integers as unsigned, so ordinary ids arrive here. A
    // qint64 ends at 9223372036854775807; one more becomes a real, rounded to a double.
    case Json::value_t::number_unsigned: {
        const auto u = value.get<quint64>();
        if (u <= quint64(std::numeric_limits<qint64>::max())) return SqlValue(qint64(u));
        return SqlValue(double(u));
    }
    case Json::value_t::number_float: return SqlValue(value.get<double>());
    case Json::value_t::string: return SqlValue(QString::fromStdString(value.get_ref<const std::string&>()));
    default: return SqlValue(QString::fromStdString(value.dump()));
    }
}

Json CloudSyncJson::fromSql(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null: return nullptr;
    case SqlValue::Type::Integer: return *value.asInteger();
    case SqlValue::Type::Real: return *value.asReal();
    case SqlValue::Type::Text: return value.asText()->toStdString();
    // One way only: toSql() binds the base64 back as text, not as a BLOB.
    case SqlValue::Type::Blob: return value.asBlob()->toBase64().toStdString();
    }
    return nullptr;
}
