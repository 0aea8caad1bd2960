#pragma once

#include "application/builder/builder_rule_row.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace builder {

// What the rule dialog gives: the meta_rule columns the user sets.
struct RuleResult {
    QString scope;
    std::optional<QString> field;
    QStringList excludedFields;
    QString when;
    std::optional<QString> message;
    bool enabled = true;

    bool operator==(const RuleResult&) const = default;
};

// The rule dialog's Settings pane as it stands.
struct RuleForm {
    QString scope = QStringLiteral("record");
    // Only kept while the scope is "field".
    std::optional<QString> field;
    QStringList excludedFields;
    QString when;
    QString message;
    bool enabled = true;

    // A new rule's form, or one filled from a stored rule.
    static RuleForm initial(const std::optional<RuleRow>& rule);
    // Picking a scope other than "field" drops the chosen field.
    void setScope(const QString& value);
};

// Why the Code pane gives no rule.
enum class RuleCodeError { notJson, notObject, noCondition, noField };

// The rule dialog's logic without widgets: the JSON of the Code pane, its
// reading, and the rule Save gives.
class RuleCode {
public:
    // The pane's object, indented by two blanks, keys scope, field,
    // exclude_fields, when, message, enabled, nulls written.
    static QString buildRuleCode(const RuleForm& form);
    // The rule the edited Code pane holds; missing keys fall back to the
    // Settings pane where the format says so.
    static std::variant<RuleResult, RuleCodeError> parseRuleCode(const QString& code, const RuleForm& form);
    // The Settings pane's own checks: none without a condition, or for
    // scope "field" without a field.
    static bool formPasses(const RuleForm& form);
    // The rule the Settings pane gives.
    static RuleResult fromForm(const RuleForm& form);
    // The stored excluded_fields: a compact JSON array, none when empty.
    static std::optional<QString> excludedFieldsJson(const QStringList& names);
};

}  // namespace builder
