/*
 * Holds the rule dialog's inputs between loading a stored rule and saving it. A stored row is
 * unpacked through ActionStepReader into plain inputs, the pick and condition methods change them,
 * and saveResult turns them into the ActionRuleResult from which ActionStepJson builds the steps.
 * The two free functions give a new rule its id and its sort position.
 */
#include "application/builder/action_rule_form.h"

#include "application/builder/field_expressions.h"
#include "data/sqlite/sql_quote.h"

#include <algorithm>

namespace builder {

ActionRuleForm ActionRuleForm::initial(const std::optional<ActionRuleRow>& row) {
    ActionRuleForm form;
    if (!row) return form;
    form.event = row->event;
    const std::optional<ActionRuleInfo> info = ActionStepReader::extractActionRuleInfo(row->actionsJson);
    // Steps that don't read back leave the defaults in place, so kind stays "create" and just the
    // event comes from the row.
    if (!info) return form;
    form.label = info->label.value_or(QString());
    form.kind = info->kind;
    form.insertTable = info->insertTable;
    form.fieldExpressions = info->fieldExpressions;
    form.deleteTable = info->deleteTable;
    form.deleteWhere = info->deleteCondition.value_or(QString());
    return form;
}

void ActionRuleForm::setExpression(const QString& field, const QString& expression) {
    setFieldExpression(fieldExpressions, field, expression);
}

void ActionRuleForm::clearExpression(const QString& field) { clearFieldExpression(fieldExpressions, field); }

std::optional<QString> ActionRuleForm::expressionOf(const QString& field) const {
    return fieldExpressionOf(fieldExpressions, field);
}

void ActionRuleForm::pickInsertTable(const QString& entityKey) {
    insertTable = entityKey;
    fieldExpressions.clear();
}

void ActionRuleForm::pickDeleteTable(const QString& entityKey) {
    deleteTable = entityKey;
    // deleteWhere and conditionSource keep their values, so addCondition does nothing until a new
    // field is chosen.
    conditionField.reset();
}

bool ActionRuleForm::canAddCondition() const {
    return conditionField && !conditionField->isEmpty() && conditionSource && !conditionSource->isEmpty();
}

void ActionRuleForm::addCondition() {
    if (!canAddCondition()) return;
    // The field is quoted but the source goes in as SQL text: client_id with source :id gives
    // "client_id" = :id.
    const QString condition = quoteIdentifier(*conditionField) + QStringLiteral(" = ") + *conditionSource;
    const QString current = deleteWhere.trimmed();
    deleteWhere = current.isEmpty() ? condition : current + QStringLiteral(" AND ") + condition;
}

std::optional<ActionRuleResult> ActionRuleForm::saveResult() const {
    if (kind == QLatin1String("create")) {
        if (!insertTable || !anyFieldExpression(fieldExpressions)) return std::nullopt;
    } else if (!deleteTable || deleteWhere.trimmed().isEmpty()) {
        return std::nullopt;
    }
    ActionRuleResult result;
    result.event = event;
    const QString title = label.trimmed();
    if (!title.isEmpty()) result.label = title;
    result.kind = kind;
    // Both parts are copied whatever the kind; buildActionRuleJson reads the one that kind
    // selects.
    result.insertTable = insertTable;
    result.fieldExpressions = fieldExpressions;
    result.deleteTable = deleteTable;
    result.deleteCondition = deleteWhere.trimmed();
    return result;
}

QString newActionRuleId(const QString& event, qint64 epochMs, const QSet<QString>& taken) {
    const QString base = QStringLiteral("rule_") + event + QLatin1Char('_') + QString::number(epochMs);
    QString id = base;
    // With rule_create_1700 and rule_create_1700_2 taken, the loop ends at rule_create_1700_3.
    for (int n = 2; taken.contains(id); ++n) id = base + QLatin1Char('_') + QString::number(n);
    return id;
}

qint64 nextActionRuleSortOrder(const QList<ActionRuleRow>& actions) {
    // Starting from 0 makes an empty list, or one with only negative orders, give 1.
    qint64 largest = 0;
    for (const ActionRuleRow& action : actions) largest = std::max(largest, action.sortOrder);
    return largest + 1;
}

}  // namespace builder
