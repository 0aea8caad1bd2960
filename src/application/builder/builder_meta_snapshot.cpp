/*
 * Loads the builder's metadata in bulk and groups it by entity key, so that later accesses cost a
 * hash lookup and no query. load fills the hashes through a small grouping helper, and the
 * accessors read them through one shared lookup function. The accessors return references into the
 * snapshot, which must therefore outlive their use.
 */
#include "application/builder/builder_meta_snapshot.h"

#include "application/builder/builder_repo.h"

namespace builder {

namespace {

template <typename T>
const QList<T>& listOf(const QHash<QString, QList<T>>& lists, const QString& entityKey) {
    // Static because the function returns a reference, and one to a local list would dangle.
    static const QList<T> none;
    const auto it = lists.constFind(entityKey);
    return it == lists.constEnd() ? none : *it;
}

// The lists of a snapshot by entity key, for rows that come ordered by that
// key: a list is looked up once per key, not once per row.
template <typename T>
class ListsByKey {
public:
    explicit ListsByKey(QHash<QString, QList<T>>& lists) : m_lists(lists) {}
    QList<T>& of(const QString& entityKey) {
        // The null test covers the first call: an empty entity key would equal the still empty
        // m_key and leave no list to return. Rows out of key order still reach the right list, at
        // the cost of more lookups.
        if (!m_current || entityKey != m_key) {
            m_key = entityKey;
            m_current = &m_lists[m_key];
        }
        return *m_current;
    }

private:
    QHash<QString, QList<T>>& m_lists;
    // Valid until the next key: a new key may move the stored lists.
    QList<T>* m_current = nullptr;
    QString m_key;
};

// Keeps a null apart from an empty text.
std::optional<QString> optionalText(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

}  // namespace

BuilderMetaSnapshot BuilderMetaSnapshot::load(BuilderRepo& repo) {
    BuilderMetaSnapshot out;
    for (const SqlRow& row : repo.listEntities()) {
        EntityRow entity = EntityRow::fromRow(row);
        // The hash takes its copy first, because the next line moves the entity away. If a key
        // came twice, the hash would keep the later row and the list both.
        out.entities.insert(entity.entityKey, entity);
        out.entityList.append(std::move(entity));
    }
    ListsByKey<FieldRow> fields(out.fields);
    for (const SqlRow& row : repo.listAllFields()) {
        FieldRow field = FieldRow::fromRow(row);
        // of() copies the key and finds the list before append moves the field out, so the key is
        // still intact when it is read.
        fields.of(field.entityKey).append(std::move(field));
    }
    ListsByKey<LookupRow> lookups(out.lookups);
    for (const SqlRow& row : repo.listAllLookups()) {
        LookupRow lookup = LookupRow::fromRow(row);
        lookups.of(lookup.entityKey).append(std::move(lookup));
    }
    ListsByKey<RelationRow> relations(out.relations);
    for (const SqlRow& row : repo.listAllRelations()) {
        RelationRow relation = RelationRow::fromRow(row);
        relations.of(relation.entityKey).append(std::move(relation));
    }
    ListsByKey<FormulaSource> formulas(out.formulas);
    // FormulaSource has no member for the entity key, so the key is taken straight from the row.
    for (const SqlRow& row : repo.listAllFormulas())
        formulas.of(row.value(QStringLiteral("entity_key")).toText())
            .append({optionalText(row.value(QStringLiteral("field_name"))),
                     optionalText(row.value(QStringLiteral("select_expr")))});
    return out;
}

const QList<FieldRow>& BuilderMetaSnapshot::fieldsOf(const QString& entityKey) const {
    return listOf(fields, entityKey);
}

const QList<LookupRow>& BuilderMetaSnapshot::lookupsOf(const QString& entityKey) const {
    return listOf(lookups, entityKey);
}

const QList<RelationRow>& BuilderMetaSnapshot::relationsOf(const QString& entityKey) const {
    return listOf(relations, entityKey);
}

const QList<FormulaSource>& BuilderMetaSnapshot::formulasOf(const QString& entityKey) const {
    return listOf(formulas, entityKey);
}

}  // namespace builder
