#pragma once

#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QWidget>

#include <functional>

// The details of one resource rule: its name with Edit and Delete, the chips
// (table, start, end, duration, policy, state; field values by their stored
// names), and one card per resource with its settings and an Edit / Delete
// menu. A table the registry lacks is shown by its key.
class ResourceRuleDetails : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> editRule;
        std::function<void()> deleteRule;
        std::function<void()> addItem;
        std::function<void(const ResourceRuleItemMeta&)> editItem;
        std::function<void(const ResourceRuleItemMeta&)> deleteItem;
    };

    ResourceRuleDetails(const ResourceRuleMeta& rule, const MetaRegistry& registry, Actions actions,
                        QWidget* parent = nullptr);

    // The text of a resource card's second line.
    static QString itemSubtitle(const ResourceRuleItemMeta& item);
};
