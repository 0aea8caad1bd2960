#pragma once

#include "data/repositories/meta_row.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/action_rule.h"
#include "domain/meta/auto_fill_rule.h"
#include "domain/meta/collection_relation_meta.h"
#include "domain/meta/cross_filter_group.h"
#include "domain/meta/field_action.h"
#include "domain/meta/field_meta.h"
#include "domain/meta/filter_group.h"
#include "domain/meta/fixed_preset.h"
#include "domain/meta/form_action.h"
#include "domain/meta/form_layout_item_meta.h"
#include "domain/meta/form_relation_item_meta.h"
#include "domain/meta/formula_meta.h"
#include "domain/meta/join_meta.h"
#include "domain/meta/lookup_field_meta.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Lenient reading of metadata rows. Nothing here throws on bad metadata: a
// NULL or missing column gives the column's default, a value of the wrong
// kind reads as absent, malformed or wrongly shaped JSON reads as none or
// empty, and a row that lacks a required column (or has an unknown kind or
// event) reads as none, so that the caller leaves it out.
class MetaRowReader {
public:
    // Boolean columns: NULL gives `defaultValue`; a number is true unless 0;
    // otherwise the text, lower-cased but not trimmed: "1"/"true" true,
    // "0"/"false" false, anything else `defaultValue`.
    static bool asBool(const SqlValue& value, bool defaultValue);
    // Text columns: the value's text form; NULL is none.
    static std::optional<QString> text(const SqlValue& value);
    // Integer columns: a number truncated to an integer; a text holding a
    // number is read as that number. NULL and anything that is not a number
    // are none.
    static std::optional<qint64> integer(const SqlValue& value);
    // Real columns: a number, or a text that parses as a finite real after
    // trimming; none otherwise.
    static std::optional<double> real(const SqlValue& value);

    // JSON columns; NULL or blank text is none or empty.
    static QStringList decodeList(const SqlValue& value);
    static std::optional<FilterSpec> decodeFilter(const SqlValue& value);
    static std::optional<FilterGroup> decodeFilterGroup(const SqlValue& value);
    static std::optional<FixedPreset> decodePreset(const SqlValue& value);
    // The steps that decode; elements that are not step objects are skipped.
    static QList<ActionStep> decodeActions(const SqlValue& value);

    // One record per metadata row; none when the row is left out. A row is
    // read in place from its query's table (MetaRow) or given as a SqlRow.
    static std::optional<FieldMeta> field(const MetaRow& row);
    static std::optional<FieldMeta> field(const SqlRow& row);
    static std::optional<LookupFieldMeta> lookup(const MetaRow& row);
    static std::optional<LookupFieldMeta> lookup(const SqlRow& row);
    static std::optional<CollectionRelationMeta> relation(const MetaRow& row);
    static std::optional<CollectionRelationMeta> relation(const SqlRow& row);
    static std::optional<AutoFillRule> autoFill(const MetaRow& row);
    static std::optional<AutoFillRule> autoFill(const SqlRow& row);
    static std::optional<CrossFilterGroup> crossFilter(const MetaRow& row);
    static std::optional<CrossFilterGroup> crossFilter(const SqlRow& row);
    // None also for a hidden button: the registry holds visible ones only.
    static std::optional<FormAction> formAction(const MetaRow& row);
    static std::optional<FormAction> formAction(const SqlRow& row);
    static std::optional<FormLayoutItemMeta> layoutItem(const MetaRow& row);
    static std::optional<FormLayoutItemMeta> layoutItem(const SqlRow& row);
    static std::optional<FormRelationItemMeta> relationItem(const MetaRow& row);
    static std::optional<FormRelationItemMeta> relationItem(const SqlRow& row);
    // Keyed by field name.
    static std::optional<std::pair<QString, FieldAction>> fieldAction(const MetaRow& row);
    static std::optional<std::pair<QString, FieldAction>> fieldAction(const SqlRow& row);
    static std::optional<std::pair<QString, FormulaMeta>> formula(const MetaRow& row);
    static std::optional<std::pair<QString, FormulaMeta>> formula(const SqlRow& row);
    // Keyed by join key.
    static std::optional<std::pair<QString, JoinMeta>> join(const MetaRow& row);
    static std::optional<std::pair<QString, JoinMeta>> join(const SqlRow& row);
    static std::optional<ActionRule> actionRule(const MetaRow& row);
    static std::optional<ActionRule> actionRule(const SqlRow& row);
};
