#pragma once

#include <QString>

#include <optional>

// One resource that a resource rule checks (a resource_rule_item row): the
// entity of the resources, the booking field holding a resource's id,
// whether a booking must name one, whether a resource in use may be
// deleted, and the capacity and usage settings.
struct ResourceRuleItemMeta {
    qint64 id = 0;
    qint64 ruleId = 0;
    QString resourceEntityKey{};
    // The booking entity's field holding the resource record's key value.
    QString resourceField{};
    bool required = false;
    bool preventDelete = true;
    // Fixed capacity; none when not set.
    std::optional<qint64> capacity{};
    // The resource entity's field holding its capacity.
    std::optional<QString> capacityField{};
    // The booking entity's field holding the units one booking uses.
    std::optional<QString> usageQuantityField{};
    qint64 sortOrder = 0;

    bool operator==(const ResourceRuleItemMeta&) const = default;
};
