/*
 * Builds a lookup from entity key to known field names out of the stored meta tables. Entity rows
 * are read first and field rows are merged into the same sets, so later queries need no further
 * SQL. Without a meta_entity table the result is empty and meta_field is not consulted.
 */
#include "application/meta/existing_field_names.h"

#include "application/meta/meta_store_access.h"

namespace {

void addName(QSet<QString>& names, const SqlValue& value) {
    const QString name = value.isNull() ? QString() : value.toText();
    if (!name.isEmpty()) names.insert(name);
}

}  // namespace

ExistingFieldNames ExistingFieldNames::fieldsByEntity(const MetaStoreAccess& store) {
    ExistingFieldNames out;
    if (!store.tableExists(QStringLiteral("meta_entity"))) return out;
    const QString entityKey = QStringLiteral("entity_key");
    for (const SqlRow& row : store.selectRows(
             QStringLiteral("meta_entity"), {entityKey, QStringLiteral("primary_key"), QStringLiteral("key_field")})) {
        const QString key = row.value(entityKey).isNull() ? QString() : row.value(entityKey).toText();
        if (key.isEmpty()) continue;
        // The subscript creates the entry even when both key columns are blank, so the entity
        // exists with an empty set of names.
        QSet<QString>& names = out.m_names[key];
        addName(names, row.value(QStringLiteral("primary_key")));
        addName(names, row.value(QStringLiteral("key_field")));
    }
    if (!store.tableExists(QStringLiteral("meta_field"))) return out;
    for (const SqlRow& row : store.selectRows(QStringLiteral("meta_field"), {entityKey, QStringLiteral("name")})) {
        const SqlValue& key = row.value(entityKey);
        const SqlValue& name = row.value(QStringLiteral("name"));
        if (key.isNull() || name.isNull() || key.toText().isEmpty() || name.toText().isEmpty()) continue;
        out.m_names[key.toText()].insert(name.toText());
    }
    return out;
}

// Returns a reference into the map, or to a shared static empty set, so an unknown entity neither
// dangles nor gets inserted.
const QSet<QString>& ExistingFieldNames::names(const QString& entityKey) const {
    static const QSet<QString> none;
    const auto it = m_names.constFind(entityKey);
    return it == m_names.constEnd() ? none : *it;
}
