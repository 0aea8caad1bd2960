/*
 * Converts a rule between the dialog's form, its JSON text and the result to be saved. A form is
 * filled from a stored row, buildRuleCode shows it as JSON, and the result comes either from the
 * edited JSON through parseRuleCode or from the form through fromForm. parseRuleCode also takes
 * the form, as the source of a missing scope or enabled flag. Both routes trim the condition and
 * turn a blank message into none.
 */
#include "application/builder/rule_code.h"

#include "application/builder/json_text.h"
#include "core/utils/bounded_json.h"

#include <nlohmann/json.hpp>

namespace builder {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text) { return text.toStdString(); }

std::optional<QString> nonBlank(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

}  // namespace

RuleForm RuleForm::initial(const std::optional<RuleRow>& rule) {
    RuleForm form;
    if (!rule) return form;
    form.scope = rule->scope;
    if (rule->scope == QLatin1String("field")) form.field = rule->fieldName;
    form.excludedFields = rule->excludedFields;
    form.when = rule->whenExpr;
    form.message = rule->message.value_or(QString());
    form.enabled = rule->enabled;
    return form;
}

void RuleForm::setScope(const QString& value) {
    scope = value;
    if (value != QLatin1String("field")) field.reset();
}

QString RuleCode::buildRuleCode(const RuleForm& form) {
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of keys the user sees.
    Json code = Json::object();
    code["scope"] = utf8(form.scope);
    code["field"] = form.field ? Json(utf8(*form.field)) : Json(nullptr);
    // setScope leaves the excluded fields in the form, so a list can still be there under another
    // scope; the text then shows null.
    if (form.scope == QLatin1String("record") && !form.excludedFields.isEmpty()) {
        Json list = Json::array();
        for (const QString& name : form.excludedFields) list.push_back(utf8(name));
        code["exclude_fields"] = list;
    } else {
        code["exclude_fields"] = nullptr;
    }
    code["when"] = utf8(form.when.trimmed());
    const std::optional<QString> message = nonBlank(form.message);
    code["message"] = message ? Json(utf8(*message)) : Json(nullptr);
    code["enabled"] = form.enabled;
    return QString::fromStdString(code.dump(2));
}

std::variant<RuleResult, RuleCodeError> RuleCode::parseRuleCode(const QString& code, const RuleForm& form) {
    const Json value = BoundedJson::parseText(code);
    if (value.is_discarded()) return RuleCodeError::notJson;
    if (!value.is_object()) return RuleCodeError::notObject;

    RuleResult rule;
    rule.scope = jsonMemberText(value, "scope").value_or(form.scope);
    rule.field = jsonMemberText(value, "field");
    if (const auto list = value.find("exclude_fields"); list != value.end() && list->is_array()) {
        for (const Json& element : *list) {
            if (element.is_null()) continue;
            // An element without a scalar text is kept as its JSON text instead of being dropped;
            // nulls and blank names are left out.
            const QString name = jsonScalarText(element).value_or(QString::fromStdString(element.dump())).trimmed();
            if (!name.isEmpty()) rule.excludedFields << name;
        }
    }
    const bool record = rule.scope == QLatin1String("record");
    // For a record rule a named field counts as one more exclusion: field "total" with
    // exclude_fields ["note"] gives "note", "total". The field itself is cleared only at the end,
    // since this step and the checks still read it.
    if (record && rule.field && !rule.field->trimmed().isEmpty() && !rule.excludedFields.contains(*rule.field))
        rule.excludedFields << *rule.field;
    rule.when = jsonMemberText(value, "when").value_or(QString()).trimmed();
    // The condition is checked before the field, so text lacking both reports noCondition.
    if (rule.when.isEmpty()) return RuleCodeError::noCondition;
    if (rule.scope == QLatin1String("field") && (!rule.field || rule.field->isEmpty())) return RuleCodeError::noField;
    rule.message = nonBlank(jsonMemberText(value, "message").value_or(QString()));
    const auto enabled = value.find("enabled");
    // Only a JSON boolean counts: "enabled": "false" in quotes is ignored and the form's flag
    // applies.
    rule.enabled = enabled != value.end() && enabled->is_boolean() ? enabled->get<bool>() : form.enabled;
    if (record) rule.field.reset();
    return rule;
}

// These conditions mirror the noCondition and noField checks of parseRuleCode; change both
// together, or the two panes will accept different rules.
bool RuleCode::formPasses(const RuleForm& form) {
    if (form.when.trimmed().isEmpty()) return false;
    if (form.scope == QLatin1String("field") && (!form.field || form.field->isEmpty())) return false;
    return true;
}

// Nothing is checked here: a form that formPasses refuses still gives a result, so call formPasses
// first.
RuleResult RuleCode::fromForm(const RuleForm& form) {
    RuleResult rule;
    rule.scope = form.scope;
    rule.field = form.field;
    rule.excludedFields = form.excludedFields;
    rule.when = form.when.trimmed();
    rule.message = nonBlank(form.message);
    rule.enabled = form.enabled;
    return rule;
}

std::optional<QString> RuleCode::excludedFieldsJson(const QStringList& names) {
    if (names.isEmpty()) return std::nullopt;
    Json list = Json::array();
    for (const QString& name : names) list.push_back(utf8(name));
    return QString::fromStdString(list.dump());
}

}  // namespace builder
