/*
 * Collects the settings of one booking rule and returns them as a draft. RuleForm holds the table
 * and its start, end and duration fields; the combos pass the user's picks to it, and fillFields()
 * reads it back to rebuild the lists when the table changes. The name, the policy and the enabled
 * flag live in their widgets until save(). That method either stores the draft and accepts, or
 * leaves the dialog open, and ask() picks up the stored draft after the close.
 */
#include "presentation/features/resource_rules/resource_rule_dialog.h"

#include "application/resource_booking/resource_rule_fields.h"
#include "presentation/features/resource_rules/resource_rules_combo.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kRuleDialogWidth = 520;

}  // namespace

ResourceRuleDialog::ResourceRuleDialog(const MetaRegistry& registry, const std::optional<ResourceRuleMeta>& rule,
                                       QWidget* parent)
    : ResourceRulesDialog(parent), m_form(registry, rule) {
    setObjectName(QStringLiteral("resourceRuleDialog"));
    setTitle(rule ? tr("Rule") : tr("New rule"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_name = new QLineEdit(rule ? rule->name : RuleForm::defaultName());
    m_name->setObjectName(QStringLiteral("ruleName"));
    ResourceRulesCombo::addLabelled(column, tr("Name"), m_name);

    m_table = new QComboBox;
    m_table->setObjectName(QStringLiteral("ruleTable"));
    for (const ResourceRuleFields::Table& table : ResourceRuleFields::tablesByTitle(registry))
        m_table->addItem(table.title, table.entityKey);
    m_table->setCurrentIndex(m_table->findData(m_form.entityKey()));
    ResourceRulesCombo::addLabelled(column, tr("Table of records"), m_table);

    m_start = new QComboBox;
    m_start->setObjectName(QStringLiteral("ruleStart"));
    ResourceRulesCombo::addLabelled(column, tr("Start field"), m_start);
    m_end = new QComboBox;
    m_end->setObjectName(QStringLiteral("ruleEnd"));
    ResourceRulesCombo::addLabelled(column, tr("End field"), m_end);
    m_duration = new QComboBox;
    m_duration->setObjectName(QStringLiteral("ruleDuration"));
    ResourceRulesCombo::addLabelled(column, tr("Duration field"), m_duration);

    m_policy = new QComboBox;
    m_policy->setObjectName(QStringLiteral("rulePolicy"));
    // The enum value travels as an int in the entry's data and save() casts it back, so the order
    // and the labels of the entries do not matter to the draft.
    for (ResourceConflictPolicy policy :
         {ResourceConflictPolicy::Blocking, ResourceConflictPolicy::Warning, ResourceConflictPolicy::Allow})
        m_policy->addItem(policyLabel(policy), static_cast<int>(policy));
    // A new rule starts as blocking and, below, as enabled.
    m_policy->setCurrentIndex(
        m_policy->findData(static_cast<int>(rule ? rule->conflictPolicy : ResourceConflictPolicy::Blocking)));
    ResourceRulesCombo::addLabelled(column, tr("On conflict"), m_policy);

    m_enabled = new QCheckBox(tr("Rule enabled"));
    m_enabled->setObjectName(QStringLiteral("ruleEnabled"));
    m_enabled->setChecked(rule ? rule->enabled : true);
    column->addWidget(m_enabled);
    column->addStretch();
    setBody(body, kRuleDialogWidth);

    addCancelButton(tr("Cancel"));
    m_save = addAcceptButton(tr("Save"), QStringLiteral("saveButton"));
    connect(m_save, &QPushButton::clicked, this, &ResourceRuleDialog::save);

    connect(m_table, &QComboBox::activated, this, [this] {
        m_form.chooseTable(m_table->currentData().toString());
        fillFields();
    });
    // Save depends on the start field, so the button follows each pick; a lacking end is looked at
    // in save().
    connect(m_start, &QComboBox::activated, this, [this] {
        m_form.setStartField(ResourceRulesCombo::current(m_start));
        m_save->setEnabled(m_form.canSave());
    });
    connect(m_end, &QComboBox::activated, this, [this] { m_form.setEndField(ResourceRulesCombo::current(m_end)); });
    connect(m_duration, &QComboBox::activated, this,
            [this] { m_form.setDurationField(ResourceRulesCombo::current(m_duration)); });
    fillFields();
}

// Without a table the lists are empty: the start shows nothing and the other two show "Not set".
// The start gets no such entry because a rule cannot be saved without it.
void ResourceRuleDialog::fillFields() {
    const EntityMeta* meta = m_form.tableMeta();
    const QList<FieldMeta> dates = meta ? ResourceRuleFields::dateFields(*meta) : QList<FieldMeta>{};
    const QList<FieldMeta> numbers = meta ? ResourceRuleFields::numericFields(*meta) : QList<FieldMeta>{};
    ResourceRulesCombo::fillFields(m_start, dates, m_form.startField());
    ResourceRulesCombo::fillFields(m_end, dates, m_form.endField(), tr("Not set"));
    ResourceRulesCombo::fillFields(m_duration, numbers, m_form.durationField(), tr("Not set"));
    m_save->setEnabled(m_form.canSave());
}

void ResourceRuleDialog::save() {
    if (!m_form.canSave()) return;
    // A start alone gets this far but is not enough: the notice shows for four seconds and the
    // dialog stays open with its input, no draft stored.
    if (m_form.lacksEnd()) {
        SnackBar bar(tr("For a strict check, set an end or a duration."));
        bar.duration = std::chrono::seconds(4);
        showLoggedSnackBar(this, bar);
        return;
    }
    m_answer = m_form.draft(m_name->text(), m_enabled->isChecked(),
                            static_cast<ResourceConflictPolicy>(m_policy->currentData().toInt()));
    accept();
}

// Also labels the policy chip in ResourceRuleDetails. Leaving out a default lets the compiler warn
// when a policy is added; until it gets a case, the new value would read as "Allow" from the last
// line.
QString ResourceRuleDialog::policyLabel(ResourceConflictPolicy policy) {
    switch (policy) {
    case ResourceConflictPolicy::Blocking: return tr("Block");
    case ResourceConflictPolicy::Warning: return tr("Warn");
    case ResourceConflictPolicy::Allow: break;
    }
    return tr("Allow");
}

// The arguments are held by value across the wait, and the shared registry stays alive while the
// dialog is open.
QCoro::Task<std::optional<RuleDraft>> ResourceRuleDialog::ask(QWidget* parent,
                                                              std::shared_ptr<const MetaRegistry> registry,
                                                              std::optional<ResourceRuleMeta> rule) {
    auto* dialog = new ResourceRuleDialog(*registry, rule, parent);
    const QPointer<ResourceRuleDialog> watched(dialog);
    const std::optional<int> closed = co_await openAndWait(dialog);
    // The dialog may have been destroyed while it was open; the watched pointer is then null and
    // must not be used.
    if (!closed || !watched) co_return std::nullopt;
    const std::optional<RuleDraft> answer = watched->answer();
    // Deletion waits for the event loop; the draft is already copied.
    watched->deleteLater();
    co_return answer;
}
