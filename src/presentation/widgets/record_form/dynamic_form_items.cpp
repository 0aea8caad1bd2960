/*
 * Turns an entity's metadata into the form's ordered items, groups them into tabs and converts
 * stored width fractions into pixels. The list made by gather is the input of split, whose section
 * count clampTab checks a tab index against. The three width functions differ in how they treat
 * missing or out-of-range fractions, and then share snapWidth. Nothing is kept between calls.
 */
#include "presentation/widgets/record_form/dynamic_form_items.h"

#include <QHash>

#include <algorithm>
#include <cmath>

// Items are appended as fields, buttons, layout items, then collections, and that order breaks
// ties: a field and a button that both have sort order 2 come out field first.
QList<FormItem> DynamicFormItems::gather(const EntityMeta& meta) {
    QList<FormItem> items;
    qint64 shown = 0;
    for (const FieldMeta& field : meta.fields) {
        if (field.name == meta.primaryKey || field.isHidden) continue;
        FormItem item;
        item.kind = FormItemKind::field;
        item.field = field;
        // The counter also advances for fields with their own order: three shown fields with
        // orders 10, none, none get 10, 1, 2, so the first one ends up last.
        item.sortOrder = field.sortOrder.value_or(shown);
        items << item;
        ++shown;
    }
    for (const FormAction& action : meta.formActions) {
        FormItem item;
        item.kind = FormItemKind::action;
        item.action = action;
        item.sortOrder = action.sortOrder;
        items << item;
    }
    for (const FormLayoutItemMeta& layout : meta.formLayoutItems) {
        if (layout.isHidden) continue;
        FormItem item;
        item.kind = FormItemKind::layout;
        item.layout = layout;
        item.sortOrder = layout.sortOrder;
        items << item;
    }
    // Keyed by relation id, so a relation with two visible placements appears once, at the sort
    // order of the later one.
    QHash<qint64, qint64> placements;
    for (const FormRelationItemMeta& placement : meta.formRelationItems)
        if (!placement.isHidden) placements.insert(placement.relationId, placement.sortOrder);
    for (const CollectionRelationMeta& relation : meta.relations) {
        const auto it = placements.constFind(relation.id);
        if (it == placements.constEnd()) continue;
        FormItem item;
        item.kind = FormItemKind::relation;
        item.relation = relation;
        item.sortOrder = *it;
        items << item;
    }
    // Must stay a stable sort, or items with equal orders could swap places between builds.
    std::stable_sort(items.begin(), items.end(),
                     [](const FormItem& a, const FormItem& b) { return a.sortOrder < b.sortOrder; });
    return items;
}

// Items A, tab "X", B give "Main" with A and "X" with B. When a tab comes first, "Main" stays
// empty and is dropped.
QList<FormTabSection> DynamicFormItems::split(const QList<FormItem>& items) {
    QList<FormTabSection> sections{FormTabSection{tr("Main"), {}}};
    for (const FormItem& item : items) {
        // The kind is tested first because layout is set on layout items only. Dividers fail the
        // second test and stay in their section as ordinary items.
        if (item.kind == FormItemKind::layout && item.layout->kind == FormLayoutItemKind::Tab) {
            const QString label = item.layout->label.trimmed();
            sections << FormTabSection{label.isEmpty() ? tr("Tab") : label, {}};
            continue;
        }
        sections.last().items << item;
    }
    QList<FormTabSection> kept;
    for (const FormTabSection& section : sections)
        if (!section.items.isEmpty()) kept << section;
    // Keeps the result non-empty, so index 0, the fallback of clampTab, exists in it.
    if (kept.isEmpty()) kept << sections.first();
    return kept;
}

int DynamicFormItems::clampTab(int selected, int sectionCount) {
    return selected >= 0 && selected < sectionCount ? selected : 0;
}

// With a row of 612 and the gap of 12, a half is 300, a third 196 and a quarter 144; two, three or
// four of them plus their gaps make 612 again.
double DynamicFormItems::snapWidth(double fraction, double rowWidth) {
    // The tolerance lets rounded fractions match: 0.34 counts as a third, 0.49 as a half.
    const auto near = [fraction](double target) { return std::abs(fraction - target) <= 0.02; };
    const double gap = kItemGap;
    double width;
    if (near(0.5))
        width = (rowWidth - gap) / 2;
    else if (near(0.66) || near(2.0 / 3.0))
        width = (rowWidth - gap) * 2 / 3;
    else if (near(0.75))
        width = (rowWidth - gap) * 3 / 4;
    else if (near(1.0 / 3.0) || near(0.33))
        width = (rowWidth - 2 * gap) / 3;
    else if (near(0.25))
        width = (rowWidth - 3 * gap) / 4;
    else
        width = fraction * rowWidth;
    // A row narrower than its gaps would give a negative width: a half of 10 is -1 and becomes 0.
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    return std::clamp(width, 0.0, std::max(0.0, rowWidth));
}

double DynamicFormItems::fieldWidth(const EntityMeta& meta, const FieldMeta& field, double rowWidth) {
    if (!field.width || *field.width <= 0 || *field.width > 1) return rowWidth;
    const double snapped = snapWidth(*field.width, rowWidth);
    const bool dateLike =
        field.type == FieldType::Date || field.type == FieldType::Datetime || field.type == FieldType::DatetimeTz;
    // In a row of 400, a date field of 0.25 snaps to 91 and is raised to 194, half the row less
    // half the gap.
    if (rowWidth < kNarrowForm && (dateLike || isLookupField(meta, field.name)))
        return std::max(snapped, (rowWidth - kItemGap) / 2);
    return snapped;
}

std::optional<double> DynamicFormItems::actionWidth(const std::optional<double>& actionWidth, double rowWidth) {
    if (!actionWidth || *actionWidth <= 0) return std::nullopt;
    if (*actionWidth > 1) return rowWidth;
    return snapWidth(*actionWidth, rowWidth);
}

// Unlike actionWidth, a missing or non-positive width means the whole row here, not the natural
// width.
double DynamicFormItems::formActionWidth(const std::optional<double>& formWidth, double rowWidth) {
    if (!formWidth || *formWidth <= 0 || *formWidth > 1) return rowWidth;
    return snapWidth(*formWidth, rowWidth);
}

// The first match wins. The pointer goes into meta.lookups, so it must not outlive meta or a
// change to that list.
const LookupFieldMeta* DynamicFormItems::lookupFor(const EntityMeta& meta, const QString& fieldName) {
    for (const LookupFieldMeta& lookup : meta.lookups)
        if (lookup.fieldName == fieldName) return &lookup;
    return nullptr;
}

bool DynamicFormItems::isLookupField(const EntityMeta& meta, const QString& fieldName) {
    return lookupFor(meta, fieldName) != nullptr;
}
