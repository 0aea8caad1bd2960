#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_rule_row.h"

#include <QList>
#include <QWidget>

#include <optional>

// The Rules tab of the builder: the selected table's validation rules and
// action rules. The page hands it its lists and acts on its requests; it
// shows nothing of its own yet.
class BuilderRulesTab : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<builder::EntityRow> entity;
        QList<builder::FieldRow> fields;
        QList<builder::RuleRow> rules;
        QList<builder::ActionRuleRow> actionRules;
    };

    explicit BuilderRulesTab(QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

signals:
    void createRuleRequested();
    void editRuleRequested(const builder::RuleRow& rule);
    void deleteRuleRequested(const builder::RuleRow& rule);
    void toggleRuleRequested(const builder::RuleRow& rule, bool enabled);
    void createActionRuleRequested();
    void editActionRuleRequested(const builder::ActionRuleRow& rule);
    void deleteActionRuleRequested(const builder::ActionRuleRow& rule);

private:
    Inputs m_inputs;
};
