/*
 * Reads one result row of a stored rule or a stored action into a plain value struct, column by
 * column through the rowvalue readers, keeping no state between calls.
 */
#include "application/builder/builder_rule_row.h"

#include "application/builder/builder_row_values.h"
#include "core/utils/bounded_json.h"

#include <nlohmann/json.hpp>

namespace builder {

using namespace rowvalue;

namespace {

// The names of a JSON array, nulls and empty texts skipped; nothing for a
// text that is not a JSON array.
QStringList excludedNames(const SqlValue& value) {
    QStringList names;
    if (value.isNull() || value.toText().trimmed().isEmpty()) return names;
    const nlohmann::ordered_json json = BoundedJson::parseText(value.toText());
    // Text that fails to parse ends here too, so a damaged column reads as no exclusions.
    if (!json.is_array()) return names;
    for (const auto& element : json) {
        if (element.is_null()) continue;
        // An element that is not text is kept as its JSON form, so ["a", 5, null] gives "a" and
        // "5".
        const QString name = element.is_string() ? QString::fromStdString(element.get<std::string>())
                                                 : QString::fromStdString(element.dump());
        if (!name.isEmpty()) names << name;
    }
    return names;
}

}  // namespace

RuleRow RuleRow::fromRow(const SqlRow& row) {
    RuleRow r;
    r.id = integer(row, "id");
    r.scope = text(row, "scope", QStringLiteral("record"));
    r.fieldName = optionalText(row, "field_name");
    r.excludedFields = excludedNames(row.value(QStringLiteral("excluded_fields")));
    // With stored ["a","b"], a field_name of "c" gives a, b, c, while "b" leaves the list as it
    // is. It must run after both members are read, and an empty name adds nothing.
    if (r.fieldName && !r.fieldName->isEmpty() && !r.excludedFields.contains(*r.fieldName))
        r.excludedFields << *r.fieldName;
    r.whenExpr = text(row, "when_expr");
    r.message = optionalText(row, "message");
    r.enabled = asBool(row.value(QStringLiteral("enabled")), true);
    r.sortOrder = integer(row, "sort_order");
    return r;
}

ActionRuleRow ActionRuleRow::fromRow(const SqlRow& row) {
    ActionRuleRow a;
    a.actionId = text(row, "action_id");
    a.event = text(row, "event");
    a.fieldName = optionalText(row, "field_name");
    a.actionsJson = text(row, "actions_json");
    a.sortOrder = integer(row, "sort_order");
    return a;
}

}  // namespace builder
