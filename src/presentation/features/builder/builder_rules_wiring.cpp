/*
 * Connects the requests of the Rules tab and of the form buttons in the Fields tab to the
 * operations that carry them out. Each handler only schedules its work through later, which looks
 * up the selected table when the work starts and passes it on. The operation object is made on the
 * page state for that one call. The tabs thus know nothing of the operations.
 */
#include "presentation/features/builder/builder_rules_wiring.h"

#include "application/builder/builder_form_action_ops.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/builder_rule_ops.h"
#include "presentation/features/builder/builder_fields_tab.h"
#include "presentation/features/builder/builder_rules_tab.h"

#include <QTimer>

using namespace builder;

namespace {

// Runs `operation` on the selected table after the current event.
template <typename Operation>
void later(BuilderPageState* state, Operation operation) {
    // The state is the context object, so a call still waiting when it is destroyed is dropped.
    QTimer::singleShot(0, state, [state, operation] {
        // Read now, not at the click: if the selection has changed in between, the operation gets
        // the new table, and with no table or an empty key nothing runs.
        const std::optional<EntityRow> table = state->selectedEntity();
        if (table && !table->entityKey.isEmpty()) operation(*table);
    });
}

}  // namespace

// Call it once for a tab: a second call would add a second set of connections, and each click
// would run its operation twice.
void wireRulesTab(BuilderRulesTab* tab, BuilderPageState* state) {
    QObject::connect(tab, &BuilderRulesTab::createRuleRequested, state, [state] {
        later(state, [state](const EntityRow& table) { BuilderRuleOps(*state).createRule(table); });
    });
    QObject::connect(tab, &BuilderRulesTab::editRuleRequested, state, [state](const RuleRow& rule) {
        // The rule is copied into the lambda because the signal's reference need not outlive the
        // emit.
        later(state, [state, rule](const EntityRow& table) { BuilderRuleOps(*state).editRule(table, rule); });
    });
    QObject::connect(tab, &BuilderRulesTab::deleteRuleRequested, state, [state](const RuleRow& rule) {
        later(state, [state, rule](const EntityRow& table) { BuilderRuleOps(*state).deleteRule(table, rule); });
    });
    QObject::connect(tab, &BuilderRulesTab::toggleRuleRequested, state, [state](const RuleRow& rule, bool enabled) {
        // The wanted state travels separately, as the rule is a copy from when its entry was drawn
        // and still holds the old value.
        later(state, [state, rule, enabled](const EntityRow& table) {
            BuilderRuleOps(*state).toggleRule(table, rule, enabled);
        });
    });
    QObject::connect(tab, &BuilderRulesTab::createActionRuleRequested, state, [state] {
        later(state, [state](const EntityRow& table) { BuilderRuleOps(*state).createActionRule(table); });
    });
    QObject::connect(tab, &BuilderRulesTab::editActionRuleRequested, state, [state](const ActionRuleRow& row) {
        later(state, [state, row](const EntityRow& table) { BuilderRuleOps(*state).editActionRule(table, row); });
    });
    QObject::connect(tab, &BuilderRulesTab::deleteActionRuleRequested, state, [state](const ActionRuleRow& row) {
        later(state, [state, row](const EntityRow& table) { BuilderRuleOps(*state).deleteActionRule(table, row); });
    });
}

// Works like wireRulesTab, with the same need to be called once, but connects only editing and
// deleting.
void wireFormButtons(BuilderFieldsTab* tab, BuilderPageState* state) {
    QObject::connect(tab, &BuilderFieldsTab::editFormActionRequested, state, [state](const FormActionRow& button) {
        later(state,
              [state, button](const EntityRow& table) { BuilderFormActionOps(*state).editFormAction(table, button); });
    });
    QObject::connect(tab, &BuilderFieldsTab::deleteFormActionRequested, state, [state](const FormActionRow& button) {
        later(state, [state, button](const EntityRow& table) {
            BuilderFormActionOps(*state).deleteFormAction(table, button);
        });
    });
}
