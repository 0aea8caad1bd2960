#pragma once

#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>

#include <optional>

// Which fields and tables the rule and resource dialogs offer, and how they
// read what the user typed. Pure functions over the registry.
class ResourceRuleFields {
public:
    // A table offered in a drop-down: its title, answering its key.
    struct Table {
        QString entityKey;
        QString title;
        bool operator==(const Table&) const = default;
    };

    // The fields of type date, datetime or datetime_tz, in field order.
    static QList<FieldMeta> dateFields(const EntityMeta& entity);
    // The fields of type int or real, in field order.
    static QList<FieldMeta> numericFields(const EntityMeta& entity);
    // The booking fields that can name a record of `resourceEntityKey`: the
    // fields holding a lookup into that table, or, when the booking table
    // has none, its int fields; in field order.
    static QList<FieldMeta> resourceFieldsFor(const EntityMeta& ruleEntity, const QString& resourceEntityKey);
    // Every table of the registry, by title in plain UTF-16 code-unit order
    // (no locale rules), then by key.
    static QList<Table> tablesByTitle(const MetaRegistry& registry);

    // A typed fixed capacity: empty (after trimming) is no capacity; a
    // whole number, zero and negatives included, is that number; anything
    // else is unreadable.
    struct Capacity {
        bool readable = true;
        std::optional<qint64> value;
    };
    static Capacity readCapacity(const QString& text);

    // The title of a table, or its key when the registry lacks it.
    static QString tableTitle(const MetaRegistry& registry, const QString& entityKey);

    // Whether `fields` holds one named `name`.
    static bool containsName(const QList<FieldMeta>& fields, const std::optional<QString>& name);
};
