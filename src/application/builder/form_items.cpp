/*
 * Supplies the list of field templates and merges a form's fields, buttons and placed relations
 * into one ordered list. mergeFormItems wraps each row in a FormItem with a sort order and a key,
 * sorts them together, and then narrows the list by the search text.
 */
#include "application/builder/form_items.h"

#include <QHash>

#include <algorithm>

namespace builder {

const QList<FieldTemplate>& fieldTemplates() {
    using K = FieldTemplateKind;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The type alone does not identify a template: Number and Calculation both use "real"
    // and differ by kind.
    static const QList<FieldTemplate> templates = {
        {QStringLiteral("Text"), QStringLiteral("text"), QStringLiteral("text_fields"), K::data},
        {QStringLiteral("Text (multiline)"), QStringLiteral("text_multiline"), QStringLiteral("notes"), K::data},
        {QStringLiteral("Number"), QStringLiteral("real"), QStringLiteral("numbers"), K::data},
        {QStringLiteral("Integer"), QStringLiteral("int"), QStringLiteral("looks_one"), K::data},
        {QStringLiteral("Yes/No"), QStringLiteral("bool"), QStringLiteral("check_circle_outline"), K::data},
        {QStringLiteral("Date"), QStringLiteral("date"), QStringLiteral("event"), K::data},
        {QStringLiteral("Date+Time"), QStringLiteral("datetime"), QStringLiteral("schedule"), K::data},
        {QStringLiteral("Date+Time+TZ"), QStringLiteral("datetime_tz"), QStringLiteral("public"), K::data},
        {QStringLiteral("Calculation"), QStringLiteral("real"), QStringLiteral("functions"), K::formula},
        {QStringLiteral("Button"), QStringLiteral("action"), QStringLiteral("smart_button"), K::button},
        {QStringLiteral("Divider"), QStringLiteral("layout_divider"), QStringLiteral("horizontal_rule"),
         K::layoutDivider},
        {QStringLiteral("Tab"), QStringLiteral("layout_tab"), QStringLiteral("tab"), K::layoutTab},
    };
    return templates;
}

// Item kind and the matching member (field, action or relation) must be set together, because the
// search below picks the member to read by the kind.
QList<FormItem> mergeFormItems(const QList<FieldRow>& fieldItems, const QList<FormActionRow>& buttons,
                               const QList<RelationRow>& relations, const QList<RelationPlacementRow>& placements,
                               const QString& search) {
    QHash<qint64, RelationRow> byId;
    for (const RelationRow& relation : relations) byId.insert(relation.id, relation);

    QList<FormItem> items;
    // An upper bound, as placements without a relation are skipped.
    items.reserve(fieldItems.size() + buttons.size() + placements.size());
    for (const FieldRow& row : fieldItems) {
        FormItem item;
        item.kind = FormItemKind::field;
        item.field = row;
        item.sortOrder = row.sortOrder;
        // The prefix keeps rows of different sources apart when their ids are equal: a button with
        // id 7 gets "a_7" and a relation with id 7 gets "r_7".
        item.key = (row.kind ? QStringLiteral("fl_") : QStringLiteral("ff_")) + QString::number(row.id);
        items << item;
    }
    for (const FormActionRow& button : buttons) {
        FormItem item;
        item.kind = FormItemKind::action;
        item.action = button;
        item.sortOrder = button.sortOrder;
        item.key = QStringLiteral("a_") + QString::number(button.id);
        items << item;
    }
    // Placements decide which relations appear: a relation without one is left out, and one placed
    // twice would appear twice under the same key.
    for (const RelationPlacementRow& place : placements) {
        const auto it = byId.constFind(place.relationId);
        // The placement names a relation that is not in `relations`, so there is nothing to show.
        if (it == byId.cend()) continue;
        FormItem item;
        item.kind = FormItemKind::relation;
        item.relation = *it;
        item.sortOrder = place.sortOrder;
        item.key = QStringLiteral("r_") + QString::number(place.relationId);
        items << item;
    }
    // The sort is stable, so items with equal sort orders keep the order they were added in: with
    // a field, a button and a relation all at 3, the field comes first and the relation last.
    std::stable_sort(items.begin(), items.end(),
                     [](const FormItem& a, const FormItem& b) { return a.sortOrder < b.sortOrder; });

    // Search text and item texts are both lowered, so case does not matter; blank search text
    // keeps the whole list.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty()) return items;
    QList<FormItem> found;
    for (const FormItem& item : items) {
        QString first;
        QString second;
        switch (item.kind) {
        case FormItemKind::field:
            first = item.field->name;
            second = item.field->label;
            break;
        case FormItemKind::action:
            first = item.action->label;
            second = item.action->actionId;
            break;
        case FormItemKind::relation:
            first = item.relation->name;
            second = item.relation->childEntity;
            break;
        }
        // A match anywhere in either text is enough. Filtering after the sort keeps the found
        // items in form order.
        if (first.toLower().contains(needle) || second.toLower().contains(needle)) found << item;
    }
    return found;
}

}  // namespace builder
