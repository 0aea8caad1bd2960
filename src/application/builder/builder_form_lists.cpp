/*
 * Merges the stored parts of a record form into lists sorted by position. Fields and layout items
 * form one list, while collections get a list of places that builds on the highest position found
 * among items and buttons. Callers can pass in what they already hold, and only the rest is read
 * through the repo.
 */
#include "application/builder/builder_form_lists.h"

#include <QHash>

#include <algorithm>

namespace builder {

QList<FieldRow> BuilderFormLists::loadFormFieldItems(BuilderRepo& repo, const QString& entityKey,
                                                     const std::optional<QList<FieldRow>>& fields) {
    QList<FieldRow> items;
    if (fields) {
        items = *fields;
    } else {
        for (const SqlRow& row : repo.listFields(entityKey)) items << FieldRow::fromRow(row);
    }
    const SqlRows layoutRows = repo.listFormLayoutItems(entityKey);
    items.reserve(items.size() + qsizetype(layoutRows.size()));
    for (const SqlRow& row : layoutRows) items << FieldRow::fromLayoutRow(row);
    // A field and a layout item come from different tables and can share both sort order and id.
    // The stable sort then keeps the field first, because fields were appended first.
    std::stable_sort(items.begin(), items.end(), [](const FieldRow& a, const FieldRow& b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
    });
    return items;
}

qint64 BuilderFormLists::highestFormPosition(const QList<FieldRow>& formFieldItems,
                                             const QList<FormActionRow>& formActions) {
    // Starting at -1 lets the first made-up place on an empty form get position 0.
    qint64 highest = -1;
    for (const FieldRow& item : formFieldItems) highest = std::max(highest, item.sortOrder);
    for (const FormActionRow& button : formActions) highest = std::max(highest, button.sortOrder);
    return highest;
}

QList<RelationPlacementRow> BuilderFormLists::loadFormRelationItems(BuilderRepo& repo, const QString& entityKey,
                                                                    const std::optional<QList<RelationRow>>& relations,
                                                                    std::optional<qint64> highestFormPosition) {
    QList<RelationRow> collections;
    if (relations) {
        collections = *relations;
    } else {
        for (const SqlRow& row : repo.listRelations(entityKey)) collections << RelationRow::fromRow(row);
    }
    if (!highestFormPosition) {
        QList<FormActionRow> buttons;
        for (const SqlRow& row : repo.listFormActions(entityKey)) buttons << FormActionRow::fromRow(row);
        highestFormPosition = BuilderFormLists::highestFormPosition(loadFormFieldItems(repo, entityKey), buttons);
    }
    qint64 highest = *highestFormPosition;
    QHash<qint64, RelationPlacementRow> stored;
    // Every stored place raises the highest position, even one whose collection is gone, so
    // made-up places come after all of them. insert replaces an earlier entry for the same
    // collection, so the last row read wins.
    for (const SqlRow& row : repo.listFormRelationItems(entityKey)) {
        const RelationPlacementRow placement = RelationPlacementRow::fromRow(row);
        highest = std::max(highest, placement.sortOrder);
        stored.insert(placement.relationId, placement);
    }

    QList<RelationPlacementRow> places;
    for (const RelationRow& relation : collections) {
        if (const auto it = stored.constFind(relation.id); it != stored.cend()) {
            places << *it;
        } else {
            RelationPlacementRow madeUp;
            madeUp.relationId = relation.id;
            // With a highest position of 4, two collections without a stored place get 5 and 6, in
            // the order of the collections list.
            madeUp.sortOrder = ++highest;
            madeUp.isImplicit = true;
            places << madeUp;
        }
    }
    std::stable_sort(places.begin(), places.end(), [](const RelationPlacementRow& a, const RelationPlacementRow& b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.relationId < b.relationId;
    });
    return places;
}

}  // namespace builder
