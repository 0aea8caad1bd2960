#pragma once

#include "domain/meta/resource_rule_item_meta.h"

#include <QList>
#include <QString>

#include <optional>

// What a booking over capacity does; stored as "blocking", "warning", "allow".
enum class ResourceConflictPolicy { Blocking, Warning, Allow };

QString storedName(ResourceConflictPolicy policy);
// "warning" and "allow" are those policies; any other text is Blocking.
ResourceConflictPolicy resourceConflictPolicyFromString(const QString& text);
// "ResourceConflictPolicy.warning": for messages and logs, never stored.
QString toString(ResourceConflictPolicy policy);

// One resource booking rule over the bookings of one entity.
struct ResourceRuleMeta {
    qint64 id = 0;
    QString name;
    // The booking entity.
    QString entityKey;
    QString startField;
    std::optional<QString> endField;
    std::optional<QString> durationField;
    std::optional<QString> statusField;
    std::optional<QString> filterJson;
    bool enabled = true;
    ResourceConflictPolicy conflictPolicy = ResourceConflictPolicy::Blocking;
    QList<ResourceRuleItemMeta> items;

    // This rule with other items.
    ResourceRuleMeta copyWith(QList<ResourceRuleItemMeta> newItems) const;

    bool operator==(const ResourceRuleMeta&) const = default;
};
