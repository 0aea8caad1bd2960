#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Reading members of the template catalog's replies.
class TemplateJsonFields {
public:
    TemplateJsonFields() = delete;

    // The member's text form (CanonicalJson::textForm); none when the value
    // is not an object, or the member is missing or null.
    static std::optional<QString> text(const nlohmann::ordered_json& object, const char* name);
    // The member when it is an object, else an empty object.
    static nlohmann::ordered_json object(const nlohmann::ordered_json& holder, const char* name);
};
