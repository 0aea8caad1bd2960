/*
 * Converts filter groups and their joining operator to JSON and back, leaving each single
 * condition to FilterSpec.
 */
#include "domain/meta/filter_group.h"

QString storedName(FilterGroupOp op) { return op == FilterGroupOp::Or ? QStringLiteral("or") : QStringLiteral("and"); }

FilterGroupOp filterGroupOpFromString(const QString& text) {
    return text == QLatin1String("or") ? FilterGroupOp::Or : FilterGroupOp::And;
}

QString toString(FilterGroupOp op) { return QStringLiteral("FilterGroupOp.") + storedName(op); }

MetaJson::Json FilterGroup::toJson() const {
    MetaJson::Json out = MetaJson::Json::object();
    out["op"] = MetaJson::toUtf8(storedName(op));
    MetaJson::Json array = MetaJson::Json::array();
    for (const FilterSpec& item : items) array.push_back(item.toJson());
    out["items"] = std::move(array);
    return out;
}

std::optional<FilterGroup> FilterGroup::fromJson(const MetaJson::Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto items = json.find("items");
    // {"field": "a", "op": "eq"} has no "items" and becomes an and-group of one condition; here
    // "op" is the comparison, not the joining operator.
    if (items == json.end() || !items->is_array()) {
        if (auto condition = FilterSpec::fromJson(json)) return fromSpec(*condition);
        return std::nullopt;
    }
    FilterGroup group;
    const auto op = json.find("op");
    group.op = op == json.end() ? FilterGroupOp::And : filterGroupOpFromString(MetaJson::textForm(*op));
    for (const MetaJson::Json& item : *items)
        if (auto condition = FilterSpec::fromJson(item)) group.items.append(std::move(*condition));
    // Items [{"op": "eq"}] leave nothing, as the sole element lacks a field, so the result is none
    // and callers receive no group without conditions.
    if (group.items.isEmpty()) return std::nullopt;
    return group;
}
