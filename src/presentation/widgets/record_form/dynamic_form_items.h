#pragma once

#include "domain/meta/entity_meta.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <optional>

// What the record form shows, in its stored order, split into tabs, and how
// wide each item is. Pure rules over the metadata: no widgets.

enum class FormItemKind { field, action, layout, relation };

// One entry of the form's ordered item list; exactly the member of its kind
// is set.
struct FormItem {
    FormItemKind kind = FormItemKind::field;
    std::optional<FieldMeta> field;
    std::optional<FormAction> action;
    std::optional<FormLayoutItemMeta> layout;
    std::optional<CollectionRelationMeta> relation;
    qint64 sortOrder = 0;
};

// One tab of the form: its title and its items in order. Tab items
// themselves belong to no section.
struct FormTabSection {
    QString title;
    QList<FormItem> items;
};

class DynamicFormItems {
    Q_DECLARE_TR_FUNCTIONS(DynamicFormItems)

public:
    // The gap between items of a row and between rows.
    static constexpr int kItemGap = 12;
    static constexpr int kRowGap = 10;
    // Below this row width dates and lookups take at least half a row.
    static constexpr double kNarrowForm = 540;

    // Shown fields (not the primary key, not hidden; a field without a sort
    // order takes its index among the shown fields), form buttons, visible
    // tabs and dividers, and collections with a visible placement, stably
    // sorted by sort order.
    static QList<FormItem> gather(const EntityMeta& meta);
    // "Main" and one section per tab item ("Tab" for a blank label); empty
    // sections are dropped, but an empty form keeps its first section.
    static QList<FormTabSection> split(const QList<FormItem>& items);
    // A selected tab that points past the last section falls back to 0.
    static int clampTab(int selected, int sectionCount);

    // A row fraction in pixels, so that items of a row fill it exactly with
    // the gaps between them; within 0..W.
    static double snapWidth(double fraction, double rowWidth);
    // The field's box: its width snapped, the whole row without a usable
    // width; on a narrow form a date or lookup field at least half a row.
    static double fieldWidth(const EntityMeta& meta, const FieldMeta& field, double rowWidth);
    // A separate field action button: its natural width for a width of 0 or
    // less, the row for a width above 1, else the snapped width. None means
    // the natural width.
    static std::optional<double> actionWidth(const std::optional<double>& actionWidth, double rowWidth);
    // A form button: the row without a usable width, else the snapped width.
    static double formActionWidth(const std::optional<double>& formWidth, double rowWidth);

    static bool isLookupField(const EntityMeta& meta, const QString& fieldName);
    static const LookupFieldMeta* lookupFor(const EntityMeta& meta, const QString& fieldName);
};
