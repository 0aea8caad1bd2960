/*
 * Passes each question of the rule, action and form button operations to its dialog. The three
 * editing dialogs take an input that describes what to edit and return an optional result; the
 * three deletions share one confirmation dialog and differ in their texts.
 */
#include "presentation/features/builder/builder_rules_dialog_box.h"

#include "presentation/features/builder/action_rule_dialog.h"
#include "presentation/widgets/confirm_dialog.h"
#include "presentation/features/builder/form_action_dialog.h"
#include "presentation/features/builder/rule_dialog.h"

std::optional<builder::RuleResult> BuilderRulesDialogBox::askRule(const builder::RuleDialogInput& input) {
    return RuleDialog::ask(m_parent, input);
}

bool BuilderRulesDialogBox::confirmDeleteRule() {
    return ConfirmDialog::ask(m_parent, tr("Delete rule?"), {tr("The rule will be deleted.")}, tr("Delete"));
}

std::optional<builder::FormActionResult> BuilderRulesDialogBox::askFormAction(
    const builder::FormActionDialogInput& input) {
    return FormActionDialog::ask(m_parent, input);
}

// Unlike the other two confirmations this one names what is deleted, since the caller passes the
// button's label.
bool BuilderRulesDialogBox::confirmDeleteFormAction(const QString& label) {
    return ConfirmDialog::ask(m_parent, tr("Delete button?"), {tr("Button \"%1\" will be deleted.").arg(label)},
                                     tr("Delete"));
}

std::optional<builder::ActionRuleResult> BuilderRulesDialogBox::askActionRule(
    const builder::ActionRuleDialogInput& input) {
    return ActionRuleDialog::ask(m_parent, input);
}

bool BuilderRulesDialogBox::confirmDeleteActionRule() {
    return ConfirmDialog::ask(m_parent, tr("Delete action?"), {tr("The action will be deleted.")}, tr("Delete"));
}
