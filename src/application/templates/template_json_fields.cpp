/*
 * Reads single members of JSON replies and turns a missing or mistyped one into an empty result
 * instead of a failure.
 */
#include "application/templates/template_json_fields.h"

#include "application/templates/canonical_json.h"

std::optional<QString> TemplateJsonFields::text(const nlohmann::ordered_json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return CanonicalJson::textForm(*it);
}

nlohmann::ordered_json TemplateJsonFields::object(const nlohmann::ordered_json& holder, const char* name) {
    if (holder.is_object()) {
        const auto it = holder.find(name);
        if (it != holder.end() && it->is_object()) return *it;
    }
    // Callers can look up members of the result without a type check.
    return nlohmann::ordered_json::object();
}
