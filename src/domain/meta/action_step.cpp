/*
 * Converts an ActionStep from and to its stored JSON object. Reading accepts current and alias
 * keys and rejects an unusable step as a whole by returning none; writing uses the current keys
 * alone, so a step read from alias keys is saved in the current form.
 */
#include "domain/meta/action_step.h"

namespace {

using Json = MetaJson::Json;

// The member under `key`, or under `alias` when `key` is absent or null.
const Json* memberOrAlias(const Json& object, const char* key, const char* alias) {
    // {"_where": null, "where": "a = 1"} yields "a = 1". An empty string is not null, so under the
    // first key it counts as a value and hides the alias.
    for (const char* name : {key, alias}) {
        const auto it = object.find(name);
        if (it != object.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

std::optional<QString> optionalText(const Json& object, const char* key, const char* alias) {
    if (const Json* v = memberOrAlias(object, key, alias)) return MetaJson::textForm(*v);
    return std::nullopt;
}

// An unset value leaves its key out entirely, so it reads back as unset; a set but empty text is
// written as "".
void putText(Json& out, const char* key, const std::optional<QString>& value) {
    if (value) out[key] = MetaJson::toUtf8(*value);
}

}  // namespace

std::optional<ActionStep> ActionStep::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto type = json.find("type");
    if (type == json.end() || MetaJson::textForm(*type) != QLatin1String("sql")) return std::nullopt;
    const auto sql = json.find("sql");
    if (sql == json.end() || sql->is_null()) return std::nullopt;
    ActionStep step;
    step.sql = MetaJson::textForm(*sql);
    // Trimming serves the blank test only; the step keeps its text with the original spacing.
    if (step.sql.trimmed().isEmpty()) return std::nullopt;
    step.targetField = optionalText(json, "_target", "target_field");
    step.targetEntity = optionalText(json, "_target_entity", "target_entity");
    step.where = optionalText(json, "_where", "where");
    step.deleteEntity = optionalText(json, "_delete_entity", "delete_entity");
    step.deleteWhere = optionalText(json, "_delete_where", "delete_where");
    step.insertEntity = optionalText(json, "_insert_entity", "insert_entity");
    // The alias is chosen before the type is tested: an array under "_insert_fields" leaves the
    // fields unset, even if "insert_fields" holds an object.
    if (const Json* fields = memberOrAlias(json, "_insert_fields", "insert_fields"); fields && fields->is_object()) {
        InsertFields map;
        for (const auto& [key, value] : fields->items())
            map.append({MetaJson::fromUtf8(key), value.is_null() ? QString() : MetaJson::textForm(value)});
        // An empty object gives a set but empty list, which toJson writes as {} and so keeps apart
        // from unset.
        step.insertFields = std::move(map);
    }
    step.repeatN = optionalText(json, "_repeat_n", "repeat_n");
    return step;
}

Json ActionStep::toJson() const {
    Json out = Json::object();
    out["type"] = "sql";
    out["sql"] = MetaJson::toUtf8(sql);
    putText(out, "_target", targetField);
    putText(out, "_target_entity", targetEntity);
    putText(out, "_where", where);
    putText(out, "_delete_entity", deleteEntity);
    putText(out, "_delete_where", deleteWhere);
    putText(out, "_insert_entity", insertEntity);
    if (insertFields) {
        Json fields = Json::object();
        // Assignment by key means that a column listed twice keeps its last expression.
        for (const auto& [column, expr] : *insertFields) fields[MetaJson::toUtf8(column)] = MetaJson::toUtf8(expr);
        out["_insert_fields"] = std::move(fields);
    }
    putText(out, "_repeat_n", repeatN);
    return out;
}
