#pragma once

#include "application/builder/builder_repo_definitions.h"
#include "application/builder/builder_repo_messages.h"
#include "application/meta/meta_reference_repair_result.h"
#include "data/sqlite/sql_row.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DbExecutor;

// Every change the builder makes to the structure of the open database: the
// user tables and their columns, and the metadata tables that describe them.
// It works on raw rows, never on a loaded registry.
//
// Each change is one unit of work: its statements and the meta_version stamp
// (touchMetaVersion) commit together or not at all. Outside a transaction it
// commits on return; inside a caller's transaction it runs as a savepoint that
// the caller settles. A failure anywhere in a change (a late name clash, a
// column that cannot be added, a failing reference rewrite) leaves tables,
// data and metadata as they were and reaches the caller unchanged.
//
// Field names are checked by FieldNamePolicy before any SQL runs; table and
// column names reach SQL only through quoteIdentifier, values always bound.
// Structure changes write no change-log entries: cloud sync carries them by
// another route.
//
// Borrows the executor and never closes it; holds no state between calls, so
// make one per operation. UI thread only. The implementation is split by
// area: builder_repo_entities.cpp, builder_repo_fields.cpp,
// builder_repo_impact.cpp and builder_repo_metadata.cpp.
class BuilderRepo {
public:
    explicit BuilderRepo(DbExecutor& executor, std::shared_ptr<const BuilderRepoMessages> messages = {});

    // ---- Entities ----------------------------------------------------------

    // All meta_entity rows, by sidebar order, then key.
    SqlRows listEntities();
    // Registers an entity (primary, key and sort field "id", ascending) and
    // creates its table with an "id" INTEGER PRIMARY KEY AUTOINCREMENT column
    // when the table does not exist; an existing table no entity holds is
    // registered as it is. A table name another entity holds (letter case
    // aside) or one of the system's own tables fails with a StateError
    // (tableInUse) and writes nothing. An existing key fails with the
    // database's unique-constraint error.
    void createEntity(const QString& entityKey, const QString& tableName, const QString& title, bool templateSeedData);
    // Rewrites the entity's settings; the table is neither renamed nor
    // altered, and the auto-now lists (which the builder has no editor for)
    // are kept. `searchFields` is a JSON list text.
    void updateEntity(const QString& entityKey, const QString& tableName, const QString& title,
                      const QString& primaryKey, const QString& keyField, const std::optional<QString>& searchFields,
                      bool templateSeedData);
    // Removes the entity's metadata and edit rules, the lookups, collections,
    // auto-fills and cross filters of other entities that point to it (not
    // their foreign key fields), its view
    // presets (also those of collection grids it is part of), its calendar
    // sources and resource rules, and drops its table. Calendar views stay.
    // Foreign keys are off while it runs and on again afterwards in every
    // case (a caller's open transaction keeps them as they are meanwhile).
    // Requires view_preset, view_template and view_preset_active.
    void deleteEntity(const QString& entityKey);
    // Resets the entity's metadata to plain fields read from its table: its
    // own metadata rows and view presets go; the entity row, the table, its
    // edit rules, calendars and resource rules stay, and so do the lookups,
    // collections, auto-fills and cross filters of other entities that point
    // to it. Nothing happens for an unknown key.
    void cleanupEntityMeta(const QString& entityKey);
    // The calendar views and resource rules that use the entity.
    BuilderEntityDeleteImpact entityDeleteImpact(const QString& entityKey);

    // ---- Fields ------------------------------------------------------------

    // The entity's meta_field rows, by sort order, then id.
    SqlRows listFields(const QString& entityKey);
    // Adds a (nullable) field and, unless `options.createColumn` is false,
    // its column when the table has no column of exactly that name (an
    // existing column and its data are kept). An invalid name fails with an
    // ArgumentError (invalidFieldName) before any SQL; a name the entity has
    // fails with the database's unique-constraint error.
    void createField(const QString& entityKey, const QString& tableName, const QString& name, const QString& label,
                     const QString& type, qint64 sortOrder, bool isHidden, bool isReadonly,
                     const BuilderNewFieldOptions& options = {});
    // Rewrites a field's attributes; the column is not touched.
    void updateFieldDefinition(const BuilderFieldDefinition& definition, qint64 fieldId, qint64 sortOrder);
    // Renames a field: its column (RENAME COLUMN, when the table has the old
    // column and not the new one), its meta_field row and every stored
    // reference to it. Equal names do nothing at all. An invalid new name
    // fails with an ArgumentError (invalidFieldName), a name another field of
    // the entity has (letter case aside, as SQLite compares column names)
    // with a StateError (fieldAlreadyExists), both before any
    // write. When the table holds columns of both names (the new one left by
    // a deleted field), it fails with a StateError (leftoverColumnBlocksRename)
    // and changes nothing.
    void renameField(const QString& entityKey, const QString& tableName, qint64 fieldId, const QString& oldName,
                     const QString& newName);
    // Removes a field's metadata and every stored reference to it, the
    // collections whose child is this entity linked through it included. The
    // column and its values stay in the table.
    void deleteField(const QString& entityKey, const QString& fieldName, qint64 fieldId);
    // The calendar views and resource rules that use the field.
    BuilderFieldDeleteImpact fieldDeleteImpact(const QString& entityKey, const QString& fieldName);
    void updateFieldSortOrder(qint64 fieldId, qint64 sortOrder);

    // Stamps app_meta.meta_version with the current time in milliseconds
    // since the epoch (creating app_meta when missing). Every change here
    // calls it within its own unit of work.
    void touchMetaVersion();

    // ---- Lookups, collections, formulas -------------------------------------
    // List readers return all columns of the entity's rows.

    SqlRows listLookups(const QString& entityKey);
    // Inserts without an id; with one, updates that row (never its entity).
    void saveLookup(const QString& entityKey, const QString& fieldName, const QString& lookupEntity,
                    const QString& labelField, const BuilderLookupOptions& options = {});

    SqlRows listRelations(const QString& entityKey);
    // Always inserts a one-to-many, addable collection without extra filter.
    void saveRelation(const QString& entityKey, const QString& name, const QString& childEntity,
                      const QString& foreignKeyInChild, const QString& fixedPreset, qint64 sortOrder);
    void updateRelationName(qint64 id, const QString& name);
    // `displayFields`: a JSON list text, or none.
    void updateRelationDisplayFields(const std::optional<QString>& displayFields, qint64 id);

    SqlRows listFormulas(const QString& entityKey);
    // Inserts without an id; with one, updates that row. Either way the
    // filter expression and the join key end up NULL.
    void saveFormula(const QString& entityKey, const QString& fieldName, const QString& selectExpr,
                     std::optional<qint64> id = std::nullopt);
    void deleteFormula(qint64 id);

    // ---- Edit rules and stored actions ---------------------------------------

    // Creates meta_rule and its excluded_fields column when missing first.
    SqlRows listRules(const QString& entityKey);
    // `excludedFields`: a JSON list text, or none.
    void insertRule(const QString& entityKey, const QString& scope, const std::optional<QString>& fieldName,
                    const std::optional<QString>& excludedFields, const QString& whenExpr,
                    const std::optional<QString>& message, bool enabled, qint64 sortOrder);
    void updateRule(qint64 id, const QString& scope, const std::optional<QString>& fieldName,
                    const std::optional<QString>& excludedFields, const QString& whenExpr,
                    const std::optional<QString>& message, bool enabled, qint64 sortOrder);
    void deleteRule(qint64 id);

    SqlRows listActionRules(const QString& entityKey);
    // Inserts, or replaces event, field, steps and sort order of the entity's
    // action with that id (keeping its row id). `event` is a stored
    // ActionEvent name, `actionsJson` a step array text.
    void upsertActionRule(const QString& entityKey, const QString& actionId, const QString& event,
                          const QString& actionsJson, const std::optional<QString>& fieldName = std::nullopt,
                          qint64 sortOrder = 0);
    void deleteActionRule(const QString& entityKey, const QString& actionId);
    // Deletes the field's "field_change" actions only.
    void deleteFieldChangeActions(const QString& entityKey, const QString& fieldName);

    // ---- Form buttons, layout, collection placements, cross filters ---------

    SqlRows listFormActions(const QString& entityKey);
    // Inserts or updates the button of that action id; a button not shown in
    // the form is kept hidden. The action itself is written by
    // upsertActionRule under the same id.
    void upsertFormAction(const QString& entityKey, const QString& actionId, const QString& label, qint64 sortOrder,
                          bool showInForm, std::optional<double> formWidth);
    // Deletes the button and the action of the same id, both or neither.
    void deleteFormAction(const QString& entityKey, const QString& actionId);
    void updateFormActionSort(const QString& actionId, const QString& entityKey, qint64 sortOrder);

    SqlRows listFormLayoutItems(const QString& entityKey);
    void createFormLayoutItem(const QString& entityKey, const QString& kind, const std::optional<QString>& label,
                              qint64 sortOrder, bool isHidden);
    void updateFormLayoutItem(const BuilderLayoutItemDefinition& definition, qint64 id, qint64 sortOrder);
    void updateFormLayoutItemSortOrder(qint64 id, qint64 sortOrder);
    void deleteFormLayoutItem(qint64 id);

    SqlRows listFormRelationItems(const QString& entityKey);
    // Inserts without an id (or with one not above 0); otherwise updates that
    // row.
    void upsertFormRelationItem(const QString& entityKey, std::optional<qint64> id, qint64 relationId, qint64 sortOrder,
                                bool isHidden);

    SqlRows listCrossFilters(const QString& entityKey);
    void insertCrossFilter(const QString& entityKey, const QString& fieldA, const QString& fieldB,
                           const QString& bEntity, const QString& bPkField, const QString& aFieldInB,
                           const std::optional<QString>& groupOp);
    void deleteCrossFilterForFieldB(const QString& entityKey, const QString& fieldB);

    // ---- Relations: foreign-key indexes (builder_repo_relations.cpp) --------

    // Indexes a foreign-key column of a child table, so that a parent's
    // children, the counts and sums over a collection and the checks before
    // a delete find their rows without reading the whole child table. An
    // index that already leads with the column is kept, whatever its name;
    // a new one is named "idx_<table>_<column>", followed by "_" and eight
    // hex digits of a hash of both names when another index holds that name
    // (as a_b.c and a.b_c would). Part of a caller's unit of work when
    // inside one.
    void ensureForeignKeyIndex(const QString& tableName, const QString& column);

    // ---- Whole-database reads (field-path trees) ----------------------------
    // One statement each, all entities at once, each entity's rows in the
    // order of its per-entity reader above.

    SqlRows listAllFields();
    SqlRows listAllLookups();
    SqlRows listAllRelations();
    SqlRows listAllFormulas();
    // app_meta.meta_version; none when not stored.
    std::optional<QString> metaVersion();

    // ---- Reference repair ----------------------------------------------------

    // Removes stored references to fields and entities that do not exist
    // (MetaReferenceMaintenanceService::repairAll) as one unit of work, and
    // stamps the metadata version only when something changed.
    MetaReferenceRepairResult repairMetaReferences();

private:
    // Runs `body` and then touchMetaVersion as one unit of work.
    void change(const std::function<void()>& body);
    void requireValidFieldName(const QString& name) const;
    // Which metadata rows go: the entity's own (cleanupEntityMeta), or also
    // those of other entities that point to it (deleteEntity).
    enum class EntityRows { OwnOnly, AlsoPointingHere };
    // The metadata rows that describe the entity itself.
    void deleteOwnMetaRows(const QString& entityKey);
    // Its own rows, the rows of other entities that point to it and its
    // edit rules: everything that would outlive the entity.
    void deleteEntityMetaRows(const QString& entityKey);
    void deleteEntityViewPresets(const QString& entityKey, EntityRows rows = EntityRows::AlsoPointingHere);
    void deleteEntityCalendarsAndResourceRules(const QString& entityKey);
    void insertFieldsFromTable(const QString& entityKey, const QString& tableName, const QString& primaryKey);
    // Names of the calendar views and resource rules whose rows match.
    BuilderDeleteImpact collectImpact(const QString& entityKey, const std::optional<QString>& fieldName);

    DbExecutor& m_executor;
    std::shared_ptr<const BuilderRepoMessages> m_messages;
};
