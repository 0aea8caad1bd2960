#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_relation_row.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class BuilderRepo;

namespace builder {

// A meta_formula row as the field-path tree reads it.
struct FormulaSource {
    std::optional<QString> fieldName;
    std::optional<QString> selectExpr;
};

// The five metadata tables the field-path tree reads (entities, fields,
// lookups, relations, formulas), read once with one statement each and
// grouped by entity key, each list in the order BuilderRepo's per-table
// readers give.
struct BuilderMetaSnapshot {
    QList<EntityRow> entityList;
    QHash<QString, EntityRow> entities;
    QHash<QString, QList<FieldRow>> fields;
    QHash<QString, QList<LookupRow>> lookups;
    QHash<QString, QList<RelationRow>> relations;
    QHash<QString, QList<FormulaSource>> formulas;

    static BuilderMetaSnapshot load(BuilderRepo& repo);

    // The table's rows, or an empty list.
    const QList<FieldRow>& fieldsOf(const QString& entityKey) const;
    const QList<LookupRow>& lookupsOf(const QString& entityKey) const;
    const QList<RelationRow>& relationsOf(const QString& entityKey) const;
    const QList<FormulaSource>& formulasOf(const QString& entityKey) const;
};

}  // namespace builder
