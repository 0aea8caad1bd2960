#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"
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
    static QList<FieldRow> loadFormFieldItems(BuilderRepo& repo, const QString& entityKey,
                                              const std::optional<QList<FieldRow>>& fields = std::nullopt);
    // One place per collection (the given list, else read), in form order:
    // its stored place (the later of two for one collection), else one made
    // up after every stored form position (isImplicit). Places of
    // collections that no longer exist are left out. `highestFormPosition`
    // is the highest sort order of the form's items and buttons (-1 for
    // none) when the caller has read them; else they are read.
    static QList<RelationPlacementRow> loadFormRelationItems(
        BuilderRepo& repo, const QString& entityKey, const std::optional<QList<RelationRow>>& relations = std::nullopt,
        std::optional<qint64> highestFormPosition = std::nullopt);
    // The highest sort order of the form's items and buttons; -1 for none.
    static qint64 highestFormPosition(const QList<FieldRow>& formFieldItems, const QList<FormActionRow>& formActions);
};

}  // namespace builder
