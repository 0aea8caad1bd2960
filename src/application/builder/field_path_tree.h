#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_meta_snapshot.h"
#include "application/builder/builder_repo_messages.h"
#include "application/builder/field_path_node.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace builder {

// Entity key to the names of that table's computed fields (fields with a
// meta_formula row).
using ComputedFieldMap = QHash<QString, QSet<QString>>;

struct PathTreeOptions {
    std::optional<ComputedFieldMap> computedByEntity;
    // Leaves the root table's computed fields out.
    bool excludeComputed = false;
    // Adds the tables' collections.
    bool includeCollections = false;
    // Lists a collection's Count, Sum, Min and Max nodes in place of its
    // fields.
    bool includeCollectionAggs = false;
};

// The field-path tree of a table, built in memory from a metadata snapshot:
// the root table's fields, the fields of tables reached through lookups down
// to `depth` levels, and on request the collections with their fields or
// aggregates. Every name written into a node's SQL is quoted by
// quoteIdentifier.
class FieldPathTree {
public:
    // Makes the root level; the nodes under it are made from the snapshot
    // as they are asked for (see PathNode). The tree keeps its own copy of
    // the snapshot (its lists are shared, not copied) and of the options and
    // labels, so it outlives the arguments.
    static PathTreeResult buildPathTree(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot,
                                        const QString& rootKey, int depth, const PathTreeOptions& options = {});
    // The SQL of a dotted path from the root table; none for an empty path
    // or one whose middle segment is not a lookup field.
    static std::optional<QString> pathSqlExpr(const BuilderMetaSnapshot& snapshot, const QString& rootKey,
                                              const QString& path);
    // Every table with a non-empty key mapped to the names of its computed
    // fields (an empty set for none).
    static ComputedFieldMap loadComputedFields(const BuilderMetaSnapshot& snapshot);
    // The fields whose name is not in `computed`, in order.
    static QList<FieldRow> filterComputedFields(const QList<FieldRow>& fields, const QSet<QString>& computed);
    static FormulaValueType formulaValueTypeFromFieldType(const QString& type);
};

}  // namespace builder
