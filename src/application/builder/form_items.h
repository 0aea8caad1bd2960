#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"
#include "application/builder/builder_relation_row.h"

#include <QList>
#include <QString>

#include <optional>

namespace builder {

enum class FieldTemplateKind { data, formula, button, layoutDivider, layoutTab };

// One entry of the Fields tab's palette. `label` is the English name kept
// with the template; the palette shows the translated type label instead.
struct FieldTemplate {
    QString label;
    QString type;
    QString icon;
    FieldTemplateKind kind = FieldTemplateKind::data;

    bool operator==(const FieldTemplate&) const = default;
};

// The twelve palette entries, in palette order.
const QList<FieldTemplate>& fieldTemplates();

enum class FormItemKind { field, action, relation };

// One entry of a table's form list: a data field, a tab or divider (as a
// FieldRow with a kind), a form button or a collection at its placement.
struct FormItem {
    FormItemKind kind = FormItemKind::field;
    std::optional<FieldRow> field;
    std::optional<FormActionRow> action;
    std::optional<RelationRow> relation;
    qint64 sortOrder = 0;
    // Unique within one table's list: "ff_<id>" a data field, "fl_<id>" a
    // tab or divider, "a_<id>" a button, "r_<relation id>" a collection.
    QString key;
};

// The form list: field items, buttons and the placed collections (placements
// of collections not in `relations` are skipped) by sort order; equal sort
// orders keep fields first, then buttons, then collections. A search text
// (trimmed, any case) keeps the items whose name or label (a field), label or
// action id (a button), or collection name or child table key (a collection)
// contains it.
QList<FormItem> mergeFormItems(const QList<FieldRow>& fieldItems, const QList<FormActionRow>& buttons,
                               const QList<RelationRow>& relations, const QList<RelationPlacementRow>& placements,
                               const QString& search = {});

}  // namespace builder
