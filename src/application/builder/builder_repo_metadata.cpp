// BuilderRepo: metadata attached to fields and entities (lookups,
// collections, formulas, edit rules, stored actions, form layout, cross
// filters) and the reference repair.

#include "application/builder/builder_repo.h"

#include "application/meta/meta_reference_maintenance_service.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"

namespace {

// All columns of an entity's rows of a metadata table, in `order`.
SqlRows listOf(DbExecutor& db, const char* table, const char* order, const QString& entityKey) {
    // SQLite cannot bind identifiers or an ORDER BY list, so the table and order are put into the
    // text and must come from literals in the code. Only the entity key is bound.
    return StoredTextBound::read(db, QLatin1String(table),
                                 QStringLiteral("SELECT * FROM %1 WHERE entity_key = ? ORDER BY %2;")
                                     .arg(quoteIdentifier(QString::fromLatin1(table)), QLatin1String(order)),
                                 {entityKey});
}

// All columns of every row of a metadata table, by entity key, then `order`.
SqlRows listAll(DbExecutor& db, const char* table, const char* order) {
    // Sorting by entity key first keeps the rows of one entity together, so a caller can group
    // them in a single pass.
    return StoredTextBound::read(db, QLatin1String(table),
                                 QStringLiteral("SELECT * FROM %1 ORDER BY entity_key, %2;")
                                     .arg(quoteIdentifier(QString::fromLatin1(table)), QLatin1String(order)));
}

}  // namespace

// The id settles ties between equal sort orders, so fields sharing a position keep a stable order.
SqlRows BuilderRepo::listAllFields() { return listAll(m_executor, "meta_field", "sort_order, id"); }

SqlRows BuilderRepo::listAllLookups() { return listAll(m_executor, "meta_lookup", "id"); }

SqlRows BuilderRepo::listAllRelations() { return listAll(m_executor, "meta_relation", "sort_order, id"); }

SqlRows BuilderRepo::listAllFormulas() { return listAll(m_executor, "meta_formula", "id"); }

std::optional<QString> BuilderRepo::metaVersion() {
    return MetaRepo(m_executor).getAppMeta(QStringLiteral("meta_version"));
}

// ---- Lookups ---------------------------------------------------------------

SqlRows BuilderRepo::listLookups(const QString& entityKey) {
    return listOf(m_executor, "meta_lookup", "id", entityKey);
}

// Serves both new and existing lookups. On an update the entity key is not used: the row is found
// by id alone and stays with the entity it was created for.
void BuilderRepo::saveLookup(const QString& entityKey, const QString& fieldName, const QString& lookupEntity,
                             const QString& labelField, const BuilderLookupOptions& options) {
    change([&] {
        // Both branches write the filter and the search flag from the options, so a caller that
        // changes only the label field must pass the stored values of the others again, or they
        // fall back to the defaults.
        if (options.id)
            StoredTextBound::update(m_executor,
                QStringLiteral("UPDATE meta_lookup SET field_name = ?, lookup_entity = ?, label_field = ?, "
                               "base_filter = ?, lookup_enable_search = ? WHERE id = ?"),
                {fieldName, lookupEntity, labelField, options.baseFilter, options.enableSearch, *options.id});
        else
            StoredTextBound::insert(m_executor,
                QStringLiteral("INSERT INTO meta_lookup (entity_key, field_name, lookup_entity, "
                               "label_field, base_filter, lookup_enable_search) VALUES (?, ?, ?, ?, ?, ?)"),
                {entityKey, fieldName, lookupEntity, labelField, options.baseFilter, options.enableSearch});
    });
}

// ---- Collections -----------------------------------------------------------

SqlRows BuilderRepo::listRelations(const QString& entityKey) {
    return listOf(m_executor, "meta_relation", "sort_order, id", entityKey);
}

// Always inserts. The new collection has no via entity, extra filter or chosen display fields, and
// allow_add starts at 1. Later edits go through the narrower updates below, which leave these
// columns alone.
void BuilderRepo::saveRelation(const QString& entityKey, const QString& name, const QString& childEntity,
                               const QString& foreignKeyInChild, const QString& fixedPreset, qint64 sortOrder) {
    change([&] {
        StoredTextBound::insert(m_executor,
            QStringLiteral("INSERT INTO meta_relation (entity_key, name, child_entity, foreign_key_in_child, "
                           "fixed_preset, display_fields, extra_filter, parent_field, via_entity, via_parent_field, "
                           "via_child_field, sort_order, allow_add, add_action_id) VALUES (?, ?, ?, ?, ?, NULL, NULL, "
                           "NULL, NULL, NULL, NULL, ?, 1, NULL)"),
            {entityKey, name, childEntity, foreignKeyInChild, fixedPreset, sortOrder});
    });
}

// Only the name changes; the child entity and its foreign key stay as saveRelation wrote them.
void BuilderRepo::updateRelationName(qint64 id, const QString& name) {
    change([&] { StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_relation SET name = ? WHERE id = ?"), {name, id}); });
}

// An empty optional returns the column to the NULL that saveRelation starts with. The id comes
// last here, while updateRelationName takes it first.
void BuilderRepo::updateRelationDisplayFields(const std::optional<QString>& displayFields, qint64 id) {
    change([&] {
        StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_relation SET display_fields = ? WHERE id = ?"),
                             {displayFields, id});
    });
}

// ---- Computed fields -------------------------------------------------------

SqlRows BuilderRepo::listFormulas(const QString& entityKey) {
    return listOf(m_executor, "meta_formula", "id", entityKey);
}

// With an id the row is updated and may move to another field, but not to another entity, as the
// entity key is used only for an insert.
void BuilderRepo::saveFormula(const QString& entityKey, const QString& fieldName, const QString& selectExpr,
                              std::optional<qint64> id) {
    change([&] {
        // filter_expr and join_key are set to NULL in both branches, so saving an existing formula
        // discards any values they held and select_expr alone remains.
        if (id)
            StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_formula SET field_name = ?, select_expr = ?, "
                                                "filter_expr = NULL, join_key = NULL WHERE id = ?"),
                                 {fieldName, selectExpr, *id});
        else
            StoredTextBound::insert(m_executor, QStringLiteral("INSERT INTO meta_formula (entity_key, field_name, select_expr, "
                                                "filter_expr, join_key) VALUES (?, ?, ?, NULL, NULL)"),
                                 {entityKey, fieldName, selectExpr});
    });
}

// Removes the formula only. The field's row in meta_field stays, and deleteField is the method
// that removes both.
void BuilderRepo::deleteFormula(qint64 id) {
    change([&] { m_executor.rawDelete(QStringLiteral("DELETE FROM meta_formula WHERE id = ?"), {id}); });
}

// ---- Edit rules ------------------------------------------------------------

SqlRows BuilderRepo::listRules(const QString& entityKey) {
    // Older files may lack meta_rule or its excluded_fields column. Only
    // these are added: the rest of the metadata schema may not apply to an
    // old file (its unique indexes fail on rows that break them).
    MetaRepo(m_executor).ensureRuleTable();
    // Has to follow the call above, since selecting from a missing table fails. Listing rules can
    // therefore change the schema of an older file.
    return listOf(m_executor, "meta_rule", "sort_order, id", entityKey);
}

// Expects meta_rule with its excluded_fields column to exist already. This method does not add
// them; listRules does, so on an older file it has to run first.
void BuilderRepo::insertRule(const QString& entityKey, const QString& scope, const std::optional<QString>& fieldName,
                             const std::optional<QString>& excludedFields, const QString& whenExpr,
                             const std::optional<QString>& message, bool enabled, qint64 sortOrder) {
    change([&] {
        StoredTextBound::insert(m_executor, QStringLiteral("INSERT INTO meta_rule (entity_key, scope, field_name, excluded_fields, "
                                            "when_expr, message, enabled, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                             {entityKey, scope, fieldName, excludedFields, whenExpr, message, enabled, sortOrder});
    });
}

// Replaces everything but the entity key. Omitted optionals are written too, so a rule narrowed
// from one field to a wider scope does not keep its old field name.
void BuilderRepo::updateRule(qint64 id, const QString& scope, const std::optional<QString>& fieldName,
                             const std::optional<QString>& excludedFields, const QString& whenExpr,
                             const std::optional<QString>& message, bool enabled, qint64 sortOrder) {
    change([&] {
        StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_rule SET scope = ?, field_name = ?, excluded_fields = ?, "
                                            "when_expr = ?, message = ?, enabled = ?, sort_order = ? WHERE id = ?"),
                             {scope, fieldName, excludedFields, whenExpr, message, enabled, sortOrder, id});
    });
}

void BuilderRepo::deleteRule(qint64 id) {
    change([&] { m_executor.rawDelete(QStringLiteral("DELETE FROM meta_rule WHERE id = ?"), {id}); });
}

// ---- Stored actions --------------------------------------------------------

SqlRows BuilderRepo::listActionRules(const QString& entityKey) {
    return listOf(m_executor, "meta_action", "sort_order, id", entityKey);
}

// The pair of entity key and action id identifies an action. Saving "a1" twice for one entity
// leaves one row with the values of the second call, while "a1" of another entity is untouched.
void BuilderRepo::upsertActionRule(const QString& entityKey, const QString& actionId, const QString& event,
                                   const QString& actionsJson, const std::optional<QString>& fieldName,
                                   qint64 sortOrder) {
    change([&] {
        // ON CONFLICT needs a unique index on exactly (entity_key, action_id); without one SQLite
        // rejects the statement. "excluded" is the row that could not be inserted. Updating in
        // place keeps the row's id, which INSERT OR REPLACE would not. The field name is bound
        // before the JSON, unlike the parameter order.
        StoredTextBound::insert(m_executor,
            QStringLiteral("INSERT INTO meta_action (entity_key, action_id, event, field_name, actions_json, "
                           "sort_order) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(entity_key, action_id) DO UPDATE SET "
                           "event = excluded.event, field_name = excluded.field_name, actions_json = "
                           "excluded.actions_json, sort_order = excluded.sort_order"),
            {entityKey, actionId, event, fieldName, actionsJson, sortOrder});
    });
}

// Action ids are unique only within an entity, so both values are needed to hit the right row.
void BuilderRepo::deleteActionRule(const QString& entityKey, const QString& actionId) {
    change([&] {
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_action WHERE entity_key = ? AND action_id = ?"),
                             {entityKey, actionId});
    });
}

// Clears what runs when this field changes. Actions stored for the same field under another event
// stay, and several matching rows go at once, whatever their action ids.
void BuilderRepo::deleteFieldChangeActions(const QString& entityKey, const QString& fieldName) {
    change([&] {
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_action WHERE entity_key = ? AND event = 'field_change' "
                                            "AND field_name = ?"),
                             {entityKey, fieldName});
    });
}

// ---- Form buttons ----------------------------------------------------------

SqlRows BuilderRepo::listFormActions(const QString& entityKey) {
    return listOf(m_executor, "meta_form_action", "sort_order, id", entityKey);
}

// Holds the button itself: its label, place, visibility and width. What it does is stored in
// meta_action under the same action id and is saved separately by upsertActionRule.
void BuilderRepo::upsertFormAction(const QString& entityKey, const QString& actionId, const QString& label,
                                   qint64 sortOrder, bool showInForm, std::optional<double> formWidth) {
    change([&] {
        // Looking first and then choosing the statement gives the effect of an upsert without
        // needing a unique index on the pair, which the ON CONFLICT in upsertActionRule does need.
        const bool exists =
            !m_executor
                 .rawQuery(
                     QStringLiteral("SELECT id FROM meta_form_action WHERE entity_key = ? AND action_id = ? LIMIT 1"),
                     {entityKey, actionId})
                 .empty();
        // The column stores the opposite of the parameter: showInForm true is written as is_hidden
        // 0. An omitted width replaces the stored one in the update as well.
        if (exists)
            StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_form_action SET label = ?, sort_order = ?, is_hidden = ?, "
                                                "form_width = ? WHERE entity_key = ? AND action_id = ?"),
                                 {label, sortOrder, !showInForm, formWidth, entityKey, actionId});
        else
            StoredTextBound::insert(m_executor,
                QStringLiteral("INSERT INTO meta_form_action (entity_key, action_id, label, sort_order, "
                               "is_hidden, form_width) VALUES (?, ?, ?, ?, ?, ?)"),
                {entityKey, actionId, label, sortOrder, !showInForm, formWidth});
    });
}

void BuilderRepo::deleteFormAction(const QString& entityKey, const QString& actionId) {
    change([&] {
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_form_action WHERE entity_key = ? AND action_id = ?"),
                             {entityKey, actionId});
        // The button's stored actions share its action id. Left behind, they would be picked up by
        // a new button created with the same id.
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_action WHERE entity_key = ? AND action_id = ?"),
                             {entityKey, actionId});
    });
}

// The action id comes before the entity key here, the reverse of the neighbouring methods. Both
// are strings, so the compiler does not notice swapped arguments; the update would then simply
// match no button.
void BuilderRepo::updateFormActionSort(const QString& actionId, const QString& entityKey, qint64 sortOrder) {
    change([&] {
        StoredTextBound::update(m_executor,
            QStringLiteral("UPDATE meta_form_action SET sort_order = ? WHERE entity_key = ? AND action_id = ?"),
            {sortOrder, entityKey, actionId});
    });
}

// ---- Tabs and dividers -----------------------------------------------------

SqlRows BuilderRepo::listFormLayoutItems(const QString& entityKey) {
    return listOf(m_executor, "meta_form_layout_item", "sort_order, id", entityKey);
}

// The kind is stored as passed, without a check here. The label may be absent, for instance for a
// divider that shows no text.
void BuilderRepo::createFormLayoutItem(const QString& entityKey, const QString& kind,
                                       const std::optional<QString>& label, qint64 sortOrder, bool isHidden) {
    change([&] {
        StoredTextBound::insert(m_executor, QStringLiteral("INSERT INTO meta_form_layout_item (entity_key, kind, label, sort_order, "
                                            "is_hidden) VALUES (?, ?, ?, ?, ?)"),
                             {entityKey, kind, label, sortOrder, isHidden});
    });
}

// Sets all the editable values together, position included, so the caller has to pass the current
// sort order even when only the label changes.
void BuilderRepo::updateFormLayoutItem(const BuilderLayoutItemDefinition& definition, qint64 id, qint64 sortOrder) {
    change([&] {
        StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_form_layout_item SET kind = ?, label = ?, is_hidden = ?, "
                                            "sort_order = ? WHERE id = ?"),
                             {definition.kind, definition.label, definition.isHidden, sortOrder, id});
    });
}

// For moving an item: label, kind and visibility are left alone, so no full definition is needed.
void BuilderRepo::updateFormLayoutItemSortOrder(qint64 id, qint64 sortOrder) {
    change([&] {
        StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_form_layout_item SET sort_order = ? WHERE id = ?"),
                             {sortOrder, id});
    });
}

// Fields are not deleted with a tab or divider: they have their own rows and sort orders in
// meta_field.
void BuilderRepo::deleteFormLayoutItem(qint64 id) {
    change([&] { m_executor.rawDelete(QStringLiteral("DELETE FROM meta_form_layout_item WHERE id = ?"), {id}); });
}

// ---- Collection placements -------------------------------------------------

SqlRows BuilderRepo::listFormRelationItems(const QString& entityKey) {
    return listOf(m_executor, "meta_form_relation_item", "sort_order, id", entityKey);
}

// Places a collection in the record form. The placement refers to the collection by relation id,
// so renaming the collection does not affect it.
void BuilderRepo::upsertFormRelationItem(const QString& entityKey, std::optional<qint64> id, qint64 relationId,
                                         qint64 sortOrder, bool isHidden) {
    change([&] {
        // An id of zero or less counts as a new item: 7 updates row 7, while 0, -1 and no id all
        // insert. The entity key matters only for the insert.
        if (id && *id > 0)
            StoredTextBound::update(m_executor, QStringLiteral("UPDATE meta_form_relation_item SET relation_id = ?, sort_order = ?, "
                                                "is_hidden = ? WHERE id = ?"),
                                 {relationId, sortOrder, isHidden, *id});
        else
            StoredTextBound::insert(m_executor, QStringLiteral("INSERT INTO meta_form_relation_item (entity_key, relation_id, "
                                                "sort_order, is_hidden) VALUES (?, ?, ?, ?)"),
                                 {entityKey, relationId, sortOrder, isHidden});
    });
}

// ---- Cross filters ---------------------------------------------------------

SqlRows BuilderRepo::listCrossFilters(const QString& entityKey) {
    return listOf(m_executor, "meta_crossfilter", "id", entityKey);
}

// Adds a row without looking for an existing one. To replace the filter of a field, call
// deleteCrossFilterForFieldB first. The row belongs to entityKey but also names bEntity, so
// deleting either entity removes it.
void BuilderRepo::insertCrossFilter(const QString& entityKey, const QString& fieldA, const QString& fieldB,
                                    const QString& bEntity, const QString& bPkField, const QString& aFieldInB,
                                    const std::optional<QString>& groupOp) {
    change([&] {
        StoredTextBound::insert(m_executor, QStringLiteral("INSERT INTO meta_crossfilter (entity_key, field_a, field_b, b_entity, "
                                            "b_pk_field, a_field_in_b, group_op) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                             {entityKey, fieldA, fieldB, bEntity, bPkField, aFieldInB, groupOp});
    });
}

// Matches on field B alone, so all cross filters of the entity that narrow this field go,
// whichever field A they depend on.
void BuilderRepo::deleteCrossFilterForFieldB(const QString& entityKey, const QString& fieldB) {
    change([&] {
        m_executor.rawDelete(QStringLiteral("DELETE FROM meta_crossfilter WHERE entity_key = ? AND field_b = ?"),
                             {entityKey, fieldB});
    });
}

// ---- Reference repair ------------------------------------------------------

MetaReferenceRepairResult BuilderRepo::repairMetaReferences() {
    // Filled inside the lambda and read after the transaction; the optional lets it be declared
    // before there is a result to hold.
    std::optional<MetaReferenceRepairResult> result;
    withTransaction(m_executor, [&] {
        result = MetaReferenceMaintenanceService(m_executor).repairAll();
        // The version is touched only when the repair changed something. Counts of 0, 0, 0 and 0
        // leave it alone, while a single removed reference is enough to touch it. This happens
        // within the same transaction, so the repaired rows and the new version are stored
        // together.
        if (result->updatedRows() + result->removedReferences() + result->renamedReferences() +
                result->removedWidthHints() >
            0)
            touchMetaVersion();
    });
    // The lambda has run by now and assigned the result, so the optional holds a value even when
    // nothing needed repair.
    return *result;
}
