#pragma once

#include "application/resource_booking/resource_rule_drafts.h"
#include "application/resource_booking/rule_form.h"
#include "presentation/features/resource_rules/resource_rules_dialog.h"

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The rule dialog: the rule's name, booking table, start, end and duration
// fields, conflict policy and enabled flag. Offers only date fields for
// start and end and numeric fields for the duration (RuleForm). Save needs a
// start field; without an end and a duration it shows why in a snack bar
// and stays open. Writes nothing: its answer is the draft.
class ResourceRuleDialog : public ResourceRulesDialog {
    Q_OBJECT
public:
    // A new rule when `rule` is none. The registry must outlive the dialog.
    ResourceRuleDialog(const MetaRegistry& registry, const std::optional<ResourceRuleMeta>& rule,
                       QWidget* parent = nullptr);

    const std::optional<RuleDraft>& answer() const { return m_answer; }
    const RuleForm& form() const { return m_form; }

    // The label of a conflict policy, as the dialog and the page show it.
    static QString policyLabel(ResourceConflictPolicy policy);

    // Shows the dialog and waits for its answer.
    static QCoro::Task<std::optional<RuleDraft>> ask(QWidget* parent, std::shared_ptr<const MetaRegistry> registry,
                                                     std::optional<ResourceRuleMeta> rule);

private:
    void fillFields();
    void save();

    std::optional<RuleDraft> m_answer;
    RuleForm m_form;
    QLineEdit* m_name = nullptr;
    QComboBox* m_table = nullptr;
    QComboBox* m_start = nullptr;
    QComboBox* m_end = nullptr;
    QComboBox* m_duration = nullptr;
    QComboBox* m_policy = nullptr;
    QCheckBox* m_enabled = nullptr;
    QPushButton* m_save = nullptr;
};
