#include "application/builder/builder_meta_snapshot.h"

#include "application/builder/builder_repo.h"

namespace builder {

namespace {

template <typename T>
const QList<T>& listOf(const QHash<QString, QList<T>>& lists, const QString& entityKey) {
    static const QList<T> none;
    const auto it = lists.constFind(entityKey);
    return it == lists.constEnd() ? none : *it;
}

std::optional<QString> optionalText(const SqlValue& value) {
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

}  // namespace

BuilderMetaSnapshot BuilderMetaSnapshot::load(BuilderRepo& repo) {
    BuilderMetaSnapshot out;
    for (const SqlRow& row : repo.listEntities()) {
        EntityRow entity = EntityRow::fromRow(row);
        out.entities.insert(entity.entityKey, entity);
        out.entityList.append(std::move(entity));
    }
    for (const SqlRow& row : repo.listAllFields()) {
        FieldRow field = FieldRow::fromRow(row);
        out.fields[field.entityKey].append(std::move(field));
    }
    for (const SqlRow& row : repo.listAllLookups()) {
        LookupRow lookup = LookupRow::fromRow(row);
        out.lookups[lookup.entityKey].append(std::move(lookup));
    }
    for (const SqlRow& row : repo.listAllRelations()) {
        RelationRow relation = RelationRow::fromRow(row);
        out.relations[relation.entityKey].append(std::move(relation));
    }
    for (const SqlRow& row : repo.listAllFormulas())
        out.formulas[row.value(QStringLiteral("entity_key")).toText()].append(
            {optionalText(row.value(QStringLiteral("field_name"))),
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
