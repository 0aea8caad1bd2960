/*
 * Turns rows of the two rule tables into rule and item objects. Numbers go through one strict
 * reader that throws on a value it cannot take as an integer, and optional names through
 * nullableString, which makes blank text none. The defaults for NULL are chosen per column here.
 */
#include "application/resource_booking/resource_rule_rows.h"

#include "core/errors/app_exception.h"
#include "core/utils/elided_quote.h"

#include <cmath>

namespace {

// The integer of a number column; none for NULL.
std::optional<qint64> numberColumn(const SqlRow& row, const QString& column) {
    const SqlValue& value = row.value(column);
    if (value.isNull()) return std::nullopt;
    // Integers pass unchanged and reals lose their fraction, so 3.9 gives 3 and -3.9 gives -3. A
    // value that is neither ends in the exception below.
    if (const auto integer = value.asInteger()) return *integer;
    if (const auto real = value.asReal()) {
        // The bound lies just under 2^63, about 9.223e18. Casting a larger real, an infinity or a
        // NaN to qint64 would be undefined behaviour.
        if (!std::isfinite(*real) || std::abs(*real) >= 9.2e18)
            throw FormatException(QStringLiteral("Column %1 holds %2, no integer.").arg(column, value.toText()));
        return static_cast<qint64>(std::trunc(*real));
    }
    throw FormatException(
        QStringLiteral("Column %1 holds \"%2\", no number.").arg(column, ElidedQuote::of(value.toText())));
}

QString textColumn(const SqlRow& row, const QString& column) {
    const SqlValue& value = row.value(column);
    return value.isNull() ? QString() : value.toText();
}

}  // namespace

std::optional<QString> ResourceRuleRows::nullableString(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    QString text = value.toText();
    if (text.trimmed().isEmpty()) return std::nullopt;
    // Trimming serves only the test for blank; the text is returned with its outer spaces.
    return text;
}

ResourceRuleMeta ResourceRuleRows::ruleFromRow(const SqlRow& row) {
    ResourceRuleMeta rule;
    rule.id = numberColumn(row, QStringLiteral("id")).value_or(0);
    rule.name = textColumn(row, QStringLiteral("name"));
    rule.entityKey = textColumn(row, QStringLiteral("entity_key"));
    rule.startField = textColumn(row, QStringLiteral("start_field"));
    rule.endField = nullableString(row.value(QStringLiteral("end_field")));
    rule.durationField = nullableString(row.value(QStringLiteral("duration_field")));
    rule.statusField = nullableString(row.value(QStringLiteral("status_field")));
    rule.filterJson = nullableString(row.value(QStringLiteral("filter_json")));
    // NULL counts as enabled, as does every number except 0.
    rule.enabled = numberColumn(row, QStringLiteral("enabled")).value_or(1) != 0;
    const SqlValue& policy = row.value(QStringLiteral("conflict_policy"));
    rule.conflictPolicy =
        policy.isText() ? resourceConflictPolicyFromString(*policy.textIf()) : ResourceConflictPolicy::Blocking;
    // The items are still empty here; ResourceRuleRepo attaches them.
    return rule;
}

ResourceRuleItemMeta ResourceRuleRows::itemFromRow(const SqlRow& row) {
    ResourceRuleItemMeta item;
    item.id = numberColumn(row, QStringLiteral("id")).value_or(0);
    item.ruleId = numberColumn(row, QStringLiteral("rule_id")).value_or(0);
    item.resourceEntityKey = textColumn(row, QStringLiteral("resource_entity_key"));
    item.resourceField = textColumn(row, QStringLiteral("resource_field"));
    item.required = numberColumn(row, QStringLiteral("required")).value_or(0) != 0;
    item.preventDelete = numberColumn(row, QStringLiteral("prevent_delete")).value_or(1) != 0;
    // No default here: NULL means no fixed capacity, which differs from a stored 0.
    item.capacity = numberColumn(row, QStringLiteral("capacity"));
    item.capacityField = nullableString(row.value(QStringLiteral("capacity_field")));
    item.usageQuantityField = nullableString(row.value(QStringLiteral("usage_quantity_field")));
    item.sortOrder = numberColumn(row, QStringLiteral("sort_order")).value_or(0);
    return item;
}
