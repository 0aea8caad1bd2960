#pragma once

#include "application/resource_booking/resource_rule_drafts.h"
#include "domain/meta/meta_registry.h"

#include <QString>

#include <optional>

// The choices of the resource dialog and the rules that keep them fitting
// the booking table and the chosen resource table. A new resource starts on
// the table with the smallest key.
class ItemForm {
public:
    // A new resource when `item` is none.
    ItemForm(const MetaRegistry& registry, QString ruleEntityKey, const std::optional<ResourceRuleItemMeta>& item);

    const QString& resourceEntityKey() const { return m_resourceEntityKey; }
    const std::optional<QString>& resourceField() const { return m_resourceField; }
    const std::optional<QString>& capacityField() const { return m_capacityField; }
    const std::optional<QString>& usageQuantityField() const { return m_usageQuantityField; }
    // The booking table and the resource table; null when the registry
    // lacks them.
    const EntityMeta* ruleMeta() const;
    const EntityMeta* resourceMeta() const;
    // The booking fields that can name a resource of the chosen table.
    QList<FieldMeta> resourceFields() const;

    // Another resource table: the resource field and the capacity field are
    // cleared and fitted; the usage-quantity field, of the booking table,
    // stays.
    void chooseTable(const QString& entityKey);
    void setResourceField(const std::optional<QString>& name) { m_resourceField = name; }
    void setCapacityField(const std::optional<QString>& name) { m_capacityField = name; }
    void setUsageQuantityField(const std::optional<QString>& name) { m_usageQuantityField = name; }

    // A resource field that no candidate has becomes the first candidate
    // (none without one); a capacity field that is no numeric field of the
    // resource table, and a usage field that is no numeric field of the
    // booking table, become none.
    void normalize();

    bool canSave() const { return m_resourceField.has_value(); }
    // The answer with a capacity already read (ResourceRuleFields::
    // readCapacity). Needs a resource field (canSave).
    ItemDraft draft(bool required, bool preventDelete, std::optional<qint64> capacity) const;

private:
    const MetaRegistry& m_registry;
    QString m_ruleEntityKey;
    QString m_resourceEntityKey;
    std::optional<QString> m_resourceField;
    std::optional<QString> m_capacityField;
    std::optional<QString> m_usageQuantityField;
};
