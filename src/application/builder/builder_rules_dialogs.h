#pragma once

#include "application/builder/action_rule_form.h"
#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/field_path_node.h"
#include "application/builder/form_action_code.h"
#include "application/builder/rule_code.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace builder {

// What the rule dialog opens with.
struct RuleDialogInput {
    // The table's fields, for the field list, the chips and the builder.
    QList<FieldRow> fields;
    // The table's field-path tree, for the condition builder.
    QList<PathNode> nodes;
    // The stored rule being edited; none for a new one.
    std::optional<RuleRow> prefill;
    // The check of the condition at Save: none when it may be stored, else
    // the message the dialog shows while it stays open.
    std::function<std::optional<QString>(const QString& condition)> checkCondition;
};

// What the action-rule dialog opens with.
struct ActionRuleDialogInput {
    QList<EntityRow> tables;
    // The fields of a table by entity key.
    std::function<QList<FieldRow>(const QString& entityKey)> fieldLoader;
    // The current table's field-path tree and fields.
    QList<PathNode> nodes;
    QList<FieldRow> currentFields;
    ActionRuleForm prefill;
    // The check at Save: none when the rule may be stored, else the message
    // the dialog shows while it stays open.
    std::function<std::optional<QString>(const ActionRuleResult&)> check;
};

// What the form-button dialog opens with.
struct FormActionDialogInput {
    // The table's fields without its computed ones.
    QList<FieldRow> fields;
    QList<PathNode> nodes;
    // Every table, for "Create record".
    QList<EntityRow> tables;
    // The fields of a table by entity key (for "Create record").
    std::function<QList<FieldRow>(const QString& entityKey)> fieldLoader;
    // The stored button, or a new one's defaults.
    FormActionForm prefill;
    // The id of a new button made from its title, free among the table's
    // actions.
    std::function<QString(const QString& label)> newActionId;
    // The check at submit: none when the button may be stored.
    std::function<std::optional<FormActionRefusal>(const FormActionResult&)> check;
};

// The modal dialogs of the Rules tab's operations and of form buttons. Each call returns when its
// dialog has closed; dismissing counts as cancelling. The page supplies the
// real dialogs, tests answer in their place.
class BuilderRulesDialogs {
public:
    virtual ~BuilderRulesDialogs() = default;

    // "Rule": the rule on "Save", none otherwise.
    virtual std::optional<RuleResult> askRule(const RuleDialogInput& input) = 0;
    // "Delete rule?": true only for "Delete".
    virtual bool confirmDeleteRule() = 0;
    // "Action": the rule on "Save", none otherwise.
    virtual std::optional<ActionRuleResult> askActionRule(const ActionRuleDialogInput& input) = 0;
    // "Delete action?": true only for "Delete".
    virtual bool confirmDeleteActionRule() = 0;
    // "Formula button": the button on "Create"/"Save", none otherwise.
    virtual std::optional<FormActionResult> askFormAction(const FormActionDialogInput& input) = 0;
    // "Delete button?": true only for "Delete".
    virtual bool confirmDeleteFormAction(const QString& label) = 0;
};

}  // namespace builder
