/*
 * Declares the dialog side of the rule operations, which reach it through the abstract interface
 * and so need no widgets.
 */
#pragma once

#include "application/builder/builder_rules_dialogs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

// The real dialogs of the Rules tab's operations and of form buttons, modal
// over the page.
class BuilderRulesDialogBox : public builder::BuilderRulesDialogs {
    // Supplies tr() with this class as context, as there is no QObject base.
    Q_DECLARE_TR_FUNCTIONS(BuilderRulesDialogBox)
public:
    explicit BuilderRulesDialogBox(QWidget* parent) : m_parent(parent) {}

    std::optional<builder::RuleResult> askRule(const builder::RuleDialogInput& input) override;
    bool confirmDeleteRule() override;
    std::optional<builder::ActionRuleResult> askActionRule(const builder::ActionRuleDialogInput& input) override;
    bool confirmDeleteActionRule() override;
    std::optional<builder::FormActionResult> askFormAction(const builder::FormActionDialogInput& input) override;
    bool confirmDeleteFormAction(const QString& label) override;

private:
    // Not owned; becomes null once the widget is destroyed.
    QPointer<QWidget> m_parent;
};
