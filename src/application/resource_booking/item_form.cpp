/*
 * Holds the choices for one resource of a booking rule and keeps them consistent with the tables
 * they refer to. Construction and a change of table both end in normalize, which replaces or
 * clears fields that no longer fit. The plain setters do not call it, so a value set through them
 * stays unchecked until normalize runs.
 */
#include "application/resource_booking/item_form.h"

#include "application/resource_booking/resource_rule_fields.h"

ItemForm::ItemForm(const MetaRegistry& registry, QString ruleEntityKey, const std::optional<ResourceRuleItemMeta>& item)
    : m_registry(registry), m_ruleEntityKey(std::move(ruleEntityKey)) {
    if (item) {
        m_resourceEntityKey = item->resourceEntityKey;
        m_resourceField = item->resourceField;
        m_capacityField = item->capacityField;
        m_usageQuantityField = item->usageQuantityField;
    } else if (!registry.isEmpty()) {
        // firstKey() needs a non-empty map, hence the test above; with an empty registry the key
        // stays empty.
        m_resourceEntityKey = registry.firstKey();
    }
    normalize();
}

const EntityMeta* ItemForm::ruleMeta() const {
    const auto it = m_registry.constFind(m_ruleEntityKey);
    return it == m_registry.constEnd() ? nullptr : &*it;
}

const EntityMeta* ItemForm::resourceMeta() const {
    const auto it = m_registry.constFind(m_resourceEntityKey);
    return it == m_registry.constEnd() ? nullptr : &*it;
}

QList<FieldMeta> ItemForm::resourceFields() const {
    const EntityMeta* rule = ruleMeta();
    // Without the booking table there are no candidates, so normalize leaves no resource field and
    // canSave is false.
    return rule ? ResourceRuleFields::resourceFieldsFor(*rule, m_resourceEntityKey) : QList<FieldMeta>{};
}

void ItemForm::chooseTable(const QString& entityKey) {
    // The new key must be set before normalize, which picks the candidates by it.
    m_resourceEntityKey = entityKey;
    m_resourceField.reset();
    m_capacityField.reset();
    normalize();
}

void ItemForm::normalize() {
    const QList<FieldMeta> candidates = resourceFields();
    if (!ResourceRuleFields::containsName(candidates, m_resourceField))
        m_resourceField = candidates.isEmpty() ? std::nullopt : std::optional<QString>(candidates.first().name);
    const EntityMeta* resource = resourceMeta();
    // Unlike the resource field, the two quantity fields are optional: an unfit one is cleared and
    // gets no default.
    if (m_capacityField &&
        (!resource || !ResourceRuleFields::containsName(ResourceRuleFields::numericFields(*resource), m_capacityField)))
        m_capacityField.reset();
    const EntityMeta* rule = ruleMeta();
    if (m_usageQuantityField &&
        (!rule || !ResourceRuleFields::containsName(ResourceRuleFields::numericFields(*rule), m_usageQuantityField)))
        m_usageQuantityField.reset();
}

ItemDraft ItemForm::draft(bool required, bool preventDelete, std::optional<qint64> capacity) const {
    ItemDraft out;
    out.resourceEntityKey = m_resourceEntityKey;
    // Without a resource field the draft would carry an empty name, which is why callers check
    // canSave first.
    out.resourceField = m_resourceField.value_or(QString());
    out.required = required;
    out.preventDelete = preventDelete;
    out.capacity = capacity;
    out.capacityField = m_capacityField;
    out.usageQuantityField = m_usageQuantityField;
    return out;
}
