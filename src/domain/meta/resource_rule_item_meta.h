#pragma once

#include <QString>

#include <optional>

// One resource that a resource rule checks (a resource_rule_item row): the
// entity of the resources, the booking field holding a resource's id, and the
// capacity and usage settings. The booking rules read it; the metadata model
// only carries it.
struct ResourceRuleItemMeta {
    QString resourceEntityKey;
    QString resourceField;
    std::optional<QString> capacityField;
    std::optional<QString> usageQuantityField;

    bool operator==(const ResourceRuleItemMeta&) const = default;
};
