#pragma once

#include <QHash>
#include <QSet>
#include <QString>

class MetaStoreAccess;

// The names that exist per entity, as a reference repair judges them: the
// primary key and key field of each meta_entity row and every meta_field
// name. A meta_field row of an entity that meta_entity lacks makes that
// entity exist.
class ExistingFieldNames {
public:
    // Reads meta_entity and (when present) meta_field once.
    static ExistingFieldNames fieldsByEntity(const MetaStoreAccess& store);

    bool hasEntity(const QString& entityKey) const { return m_names.contains(entityKey); }
    // The entity's names; empty for an entity that does not exist.
    const QSet<QString>& names(const QString& entityKey) const;

private:
    QHash<QString, QSet<QString>> m_names;
};
