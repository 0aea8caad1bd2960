/*
 * Finds the position after the last item on a table's form line, from lists already loaded or from
 * the repo. Both functions build on the highest field or button position; the second also counts
 * collection placements.
 */
#include "application/builder/form_sort_order.h"

#include "application/builder/builder_form_lists.h"

#include <algorithm>

namespace builder {

qint64 nextFormSortOrder(const QList<FieldRow>& formFieldItems, const QList<FormActionRow>& formActions) {
    return BuilderFormLists::highestFormPosition(formFieldItems, formActions) + 1;
}

qint64 nextFormSortOrderForEntity(BuilderRepo& repo, const QString& entityKey,
                                  const std::optional<QList<FieldRow>>& fields) {
    const QList<FieldRow> items = BuilderFormLists::loadFormFieldItems(repo, entityKey, fields);
    QList<FormActionRow> buttons;
    for (const SqlRow& row : repo.listFormActions(entityKey)) buttons << FormActionRow::fromRow(row);
    qint64 highest = BuilderFormLists::highestFormPosition(items, buttons);
    // The loop's list is built once, from the highest field or button position, so raising
    // `highest` inside the loop cannot shift it.
    for (const RelationPlacementRow& place :
         BuilderFormLists::loadFormRelationItems(repo, entityKey, std::nullopt, highest))
        highest = std::max(highest, place.sortOrder);
    return highest + 1;
}

}  // namespace builder
