/*
 * Converts one filter condition to its JSON object and back, refusing objects that lack a field or
 * a comparison.
 */
#include "domain/meta/field_filter.h"

MetaJson::Json FilterSpec::toJson() const {
    MetaJson::Json out = MetaJson::Json::object();
    out["field"] = MetaJson::toUtf8(field);
    out["op"] = MetaJson::toUtf8(storedName(op));
    if (value) out["value"] = *value;
    return out;
}

std::optional<FilterSpec> FilterSpec::fromJson(const MetaJson::Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto field = json.find("field");
    const auto op = json.find("op");
    // A member holding null is still found, so null needs its own test beside the missing case.
    if (field == json.end() || field->is_null() || op == json.end() || op->is_null()) return std::nullopt;
    FilterSpec condition;
    condition.field = MetaJson::textForm(*field);
    condition.op = filterOpFromString(MetaJson::textForm(*op));
    const auto value = json.find("value");
    // A null operand is dropped, so {"field": "a", "op": "eq", "value": null} is written back
    // without "value".
    if (value != json.end() && !value->is_null()) condition.value = *value;
    return condition;
}
