#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_rule_row.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

// The Rules tab of the builder: the selected table's validation rules and
// its actions on record create and delete. A view without state of its own:
// while it is shown, the page hands it its lists on every redraw and acts on
// its requests.
// Narrow under 560 px: the buttons stand under their headings.
class BuilderRulesTab : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<builder::EntityRow> entity;
        QList<builder::FieldRow> fields;
        QList<builder::RuleRow> rules;
        QList<builder::ActionRuleRow> actionRules;
    };

    static constexpr int kNarrowBelow = 560;

    explicit BuilderRulesTab(QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // The title of a rule entry for its scope and field label.
    static QString ruleTitle(const QString& scope, const std::optional<QString>& fieldLabel);
    // A rule entry's title and subtitle among the table's fields.
    static QString ruleEntryTitle(const builder::RuleRow& rule, const QList<builder::FieldRow>& fields);
    static QString ruleEntrySubtitle(const builder::RuleRow& rule, const QList<builder::FieldRow>& fields);
    // Whether the action rows list this row: no field name, event create or
    // delete.
    static bool listsAction(const builder::ActionRuleRow& row);
    // An action entry's title and subtitle.
    static QString actionEntryTitle(const builder::ActionRuleRow& row);
    static QString actionEntrySubtitle(const builder::ActionRuleRow& row);

signals:
    void createRuleRequested();
    void editRuleRequested(const builder::RuleRow& rule);
    void deleteRuleRequested(const builder::RuleRow& rule);
    void toggleRuleRequested(const builder::RuleRow& rule, bool enabled);
    void createActionRuleRequested();
    void editActionRuleRequested(const builder::ActionRuleRow& rule);
    void deleteActionRuleRequested(const builder::ActionRuleRow& rule);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void applyWidth();
    QWidget* ruleEntry(const builder::RuleRow& rule);
    QWidget* actionEntry(const builder::ActionRuleRow& row);
    // An entry: title, subtitle, what stands at its right, and its menu.
    QWidget* entry(const QString& title, const QString& subtitle, QWidget* trailing,
                   const std::function<void()>& onEdit, const std::function<void()>& onDelete);
    QLabel* centred(const QString& text, const QString& objectName);

    Inputs m_inputs;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_noTable = nullptr;
    QWidget* m_content = nullptr;
    QBoxLayout* m_rulesHeader = nullptr;
    QLabel* m_rulesHeading = nullptr;
    QPushButton* m_addRule = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QBoxLayout* m_actionsHeader = nullptr;
    QLabel* m_actionsHeading = nullptr;
    QPushButton* m_addAction = nullptr;
};
