#pragma once

#include "data/repositories/view_preset.h"
#include "data/sqlite/row_write_report.h"
#include "domain/meta/collection_relation_meta.h"
#include "domain/meta/meta_registry.h"

#include <QHash>
#include <QSet>
#include <QString>

// What a relation grid must read again after a unit of work whose writes
// are known (the rows by table of a field save): nothing, some rows and
// labels, or everything.
//
// Nothing is read when the work wrote no table the grid reads: the child,
// the link entity, the targets of its lookup columns and every entity on a
// dotted column, label path or filter path. A grid with a formula column
// always reads again, since a formula may read any table. Written child rows
// are read again alone, and written target rows re-resolve only their own
// labels, when the table's key is its rowid (the report names rows by
// rowid); anything else, a delete included, reads everything.
class RelationRefreshPlan {
public:
    enum class Kind { none, patch, reload };

    struct Inputs {
        const MetaRegistry* registry = nullptr;
        QString childEntityKey;
        std::optional<RelationVia> via;
        std::optional<FilterSpec> extraFilter;
        ViewPreset preset;
        // Entity keys whose primary key is the table's rowid.
        QSet<QString> rowidKeyed;
    };

    Kind kind = Kind::none;
    // Child rows (rowids, which are the keys) to read again.
    QSet<qint64> childKeys;
    // Per lookup column: the target keys whose label is resolved again.
    QHash<QString, QSet<qint64>> labelKeys;

    static RelationRefreshPlan decide(const Inputs& inputs, const RowWriteReport& report);

    // The entities a dotted path walks through from `entityKey` (the last
    // segment names a field of the last entity); none when a segment is not
    // a lookup or an entity is missing.
    static std::optional<QStringList> pathEntities(const MetaRegistry& registry, const QString& entityKey,
                                                   const QString& path);
    // The first lookup of `entity` on `field`, or null.
    static const LookupFieldMeta* lookupOf(const EntityMeta& entity, const QString& field);
};
