#pragma once

#include "domain/meta/action_rule.h"
#include "domain/meta/auto_fill_rule.h"
#include "domain/meta/collection_relation_meta.h"
#include "domain/meta/cross_filter_group.h"
#include "domain/meta/field_meta.h"
#include "domain/meta/form_action.h"
#include "domain/meta/form_layout_item_meta.h"
#include "domain/meta/form_relation_item_meta.h"
#include "domain/meta/formula_meta.h"
#include "domain/meta/join_meta.h"
#include "domain/meta/lookup_field_meta.h"
#include "domain/meta/sort_order.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One entity (a user table) with everything attached to it. A value: a loaded
// registry is never changed; readers load a new one when the metadata
// version changes. Lists keep the order in which their rows were read.
struct EntityMeta {
    QString entityKey;
    // The SQL table holding the records.
    QString tableName;
    QString primaryKey = QStringLiteral("id");
    QString title;
    // The field that names a record to the user.
    QString keyField;
    qint64 sidebarOrder = 0;
    bool sidebarHidden = false;
    // Always holds a field named primaryKey in a loaded registry.
    QList<FieldMeta> fields;
    SortSpec defaultSort;
    // Field name to its computation.
    QMap<QString, FormulaMeta> formulas;
    // Join key to its clause.
    QMap<QString, JoinMeta> joins;
    QList<CollectionRelationMeta> relations;
    QList<LookupFieldMeta> lookups;
    QList<CrossFilterGroup> crossFilters;
    QStringList autoNowOnCreate;
    QStringList autoNowOnUpdate;
    QList<AutoFillRule> autoFills;
    // Visible buttons only.
    QList<FormAction> formActions;
    QList<FormLayoutItemMeta> formLayoutItems;
    QList<FormRelationItemMeta> formRelationItems;
    // The fields the browser's search box searches.
    QStringList searchFields;
    QList<ActionRule> actionRules;
    // Why stored SQL may not write this entity's records (its table is no
    // ordinary table with a readable key of its own); empty when it may.
    // Decided once as the registry is loaded (StoredWriteTargets).
    QString storedWriteRefusal;

    // The first field of that exact name; fails with the state error
    // "No element" when there is none (test hasField first when unsure).
    const FieldMeta& field(const QString& name) const;
    bool hasField(const QString& name) const;
    // The lookup stored in that field; null when the field is no lookup.
    const LookupFieldMeta* lookupOf(const QString& fieldName) const;
    // Whether the first field of that name holds a secret (display format
    // "pass", surrounding blanks ignored): shown only as its mask.
    bool isSecretField(const QString& name) const;
    // In field order, the fields a new record must fill: not the primary key,
    // not nullable, not read-only.
    QList<FieldMeta> requiredFields() const;

    bool operator==(const EntityMeta&) const = default;
};
