#pragma once

#include "application/builder/action_step_json.h"
#include "application/builder/action_step_reader.h"
#include "application/builder/builder_rule_row.h"

#include <QSet>
#include <QString>

#include <optional>

namespace builder {

// The action-rule dialog's inputs as they stand. The insert and the delete
// part keep their own table and inputs while the action type switches; Save
// takes only the part of the current type.
struct ActionRuleForm {
    QString event = QStringLiteral("create");
    QString kind = QStringLiteral("create");
    QString label;
    std::optional<QString> insertTable;
    FieldExpressions fieldExpressions;
    std::optional<QString> deleteTable;
    QString deleteWhere;
    std::optional<QString> conditionField;
    std::optional<QString> conditionSource;

    // A new rule's form, or one filled from the stored row: its event and,
    // when its steps read back, the rest.
    static ActionRuleForm initial(const std::optional<ActionRuleRow>& row);

    void setExpression(const QString& field, const QString& expression);
    void clearExpression(const QString& field);
    std::optional<QString> expressionOf(const QString& field) const;
    // Another insert table empties every expression.
    void pickInsertTable(const QString& entityKey);
    // Another delete table drops the chosen condition field.
    void pickDeleteTable(const QString& entityKey);
    // Whether "Add condition" is enabled.
    bool canAddCondition() const;
    // `"<field>" = <source>`, after the WHERE text with " AND " when that
    // is not blank.
    void addCondition();
    // The rule Save gives; none while an input is missing.
    std::optional<ActionRuleResult> saveResult() const;
};

// The id of a new action rule: "rule_" + event + "_" + `epochMs`; when that
// id is taken, "_2", "_3", ... after it until one is free.
QString newActionRuleId(const QString& event, qint64 epochMs, const QSet<QString>& taken);
// 1 + the largest sort order of the table's loaded actions; 1 when none.
qint64 nextActionRuleSortOrder(const QList<ActionRuleRow>& actions);

}  // namespace builder
