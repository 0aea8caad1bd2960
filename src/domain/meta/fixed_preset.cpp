/*
 * Writes a preset as a JSON object of two text arrays and reads it back, giving none unless
 * "columns" is an array.
 */
#include "domain/meta/fixed_preset.h"

MetaJson::Json FixedPreset::toJson() const {
    MetaJson::Json out = MetaJson::Json::object();
    out["columns"] = MetaJson::fromList(columns);
    out["totals"] = MetaJson::fromList(totals);
    return out;
}

std::optional<FixedPreset> FixedPreset::fromJson(const MetaJson::Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto columns = json.find("columns");
    if (columns == json.end()) return std::nullopt;
    auto columnList = MetaJson::textList(*columns);
    if (!columnList) return std::nullopt;
    // {"columns": ["a", 5]} gives the columns "a" and "5" with no totals.
    FixedPreset preset{std::move(*columnList), {}};
    if (const auto totals = json.find("totals"); totals != json.end())
        preset.totals = MetaJson::textList(*totals).value_or(QStringList{});
    return preset;
}
