#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_relation_row.h"
#include "application/builder/builder_repo.h"

#include <QList>

#include <optional>

namespace builder {

// The record form of one table as the builder lists it.
class BuilderFormLists {
public:
    // The table's data fields (the given list, else read) followed by its
    // tabs and dividers, by sort order, then id.
    static QList<FieldRow> _loadFormFieldItems(BuilderRepo& repo, const QString& entityKey,
                                               const std::optional<QList<FieldRow>>& fields = std::nullopt);
    // One place per collection (the given list, else read), in form order:
    // its stored place (the later of two for one collection), else one made
    // up after every stored form position (isImplicit). Places of
    // collections that no longer exist are left out.
    static QList<RelationPlacementRow> _loadFormRelationItems(
        BuilderRepo& repo, const QString& entityKey, const std::optional<QList<RelationRow>>& relations = std::nullopt);
};

}  // namespace builder
