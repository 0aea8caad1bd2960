#pragma once

#include "domain/meta/resource_rule_meta.h"

#include <QString>

#include <optional>

// What the rule dialog answers: the rule as the user left it, ready to be
// stored. The name is never empty.
struct RuleDraft {
    QString name;
    QString entityKey;
    QString startField;
    std::optional<QString> endField;
    std::optional<QString> durationField;
    bool enabled = true;
    ResourceConflictPolicy conflictPolicy = ResourceConflictPolicy::Blocking;

    bool operator==(const RuleDraft&) const = default;
};

// What the resource dialog answers: one resource of a rule.
struct ItemDraft {
    QString resourceEntityKey;
    QString resourceField;
    bool required = false;
    bool preventDelete = true;
    std::optional<qint64> capacity;
    std::optional<QString> capacityField;
    std::optional<QString> usageQuantityField;

    bool operator==(const ItemDraft&) const = default;
};
