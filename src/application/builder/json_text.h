#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace builder {

// A JSON scalar as text (a string as itself, a number or boolean as JSON
// writes it); none for null, an array or an object.
inline std::optional<QString> jsonScalarText(const nlohmann::ordered_json& value) {
    if (value.is_null() || value.is_structured()) return std::nullopt;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// A member as jsonScalarText reads it; none when missing.
inline std::optional<QString> jsonMemberText(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return jsonScalarText(*it);
}

}  // namespace builder
