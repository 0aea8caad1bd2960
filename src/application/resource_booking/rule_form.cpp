/*
 * Keeps a rule's table and field choices consistent while they are edited. The constructor and
 * chooseTable set the values and then call normalize; the field setters do not, and draft copies
 * what it finds. The registry is held by reference and must outlive the form.
 */
#include "application/resource_booking/rule_form.h"

#include "application/resource_booking/resource_rule_fields.h"

RuleForm::RuleForm(const MetaRegistry& registry, const std::optional<ResourceRuleMeta>& rule) : m_registry(registry) {
    if (rule) {
        m_entityKey = rule->entityKey;
        m_startField = rule->startField;
        m_endField = rule->endField;
        m_durationField = rule->durationField;
    } else if (!registry.isEmpty()) {
        m_entityKey = registry.firstKey();
    }
    // A stored rule may name fields or a table that no longer exist. With an unknown table the key
    // stays, but all three fields become none, so canSave is false.
    normalize();
}

const EntityMeta* RuleForm::tableMeta() const {
    const auto it = m_registry.constFind(m_entityKey);
    return it == m_registry.constEnd() ? nullptr : &*it;
}

void RuleForm::chooseTable(const QString& entityKey) {
    m_entityKey = entityKey;
    m_startField.reset();
    m_endField.reset();
    m_durationField.reset();
    normalize();
}

void RuleForm::normalize() {
    const EntityMeta* meta = tableMeta();
    const QList<FieldMeta> dates = meta ? ResourceRuleFields::dateFields(*meta) : QList<FieldMeta>{};
    const QList<FieldMeta> numbers = meta ? ResourceRuleFields::numericFields(*meta) : QList<FieldMeta>{};
    // Saving needs a start, so it gets a fallback; the end and duration are optional and are
    // cleared instead.
    if (!ResourceRuleFields::containsName(dates, m_startField))
        m_startField = dates.isEmpty() ? std::nullopt : std::optional<QString>(dates.first().name);
    if (m_endField && !ResourceRuleFields::containsName(dates, m_endField)) m_endField.reset();
    if (m_durationField && !ResourceRuleFields::containsName(numbers, m_durationField)) m_durationField.reset();
}

RuleDraft RuleForm::draft(const QString& name, bool enabled, ResourceConflictPolicy policy) const {
    RuleDraft out;
    const QString trimmed = name.trimmed();
    // "  Rooms " is saved as "Rooms".
    out.name = trimmed.isEmpty() ? defaultName() : trimmed;
    out.entityKey = m_entityKey;
    out.startField = m_startField.value_or(QString());
    out.endField = m_endField;
    out.durationField = m_durationField;
    out.enabled = enabled;
    out.conflictPolicy = policy;
    return out;
}

// Translated at the call, so a blank name is saved in the language then in use.
QString RuleForm::defaultName() { return tr("Resource rule"); }
