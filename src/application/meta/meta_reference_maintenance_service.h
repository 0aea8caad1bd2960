#pragma once

#include "application/meta/meta_reference_repair_result.h"

#include <QString>

class DbExecutor;

// Keeps the stored references to fields consistent: follows a field rename
// or delete through every metadata store that names fields (relation
// presets, saved views and view templates, lookups, formulas, field buttons,
// actions, validation rules, auto-fill rules, cross filters, calendar sources
// and resource booking rules), and repairs references to names that no
// longer exist. Everything is SQL through the borrowed executor: nothing is
// cached, no registry is loaded, nothing goes to the sync change log. Tables
// and optional columns that a database lacks are passed over. SQL errors
// propagate unchanged. Make one per call.
class MetaReferenceMaintenanceService {
public:
    explicit MetaReferenceMaintenanceService(DbExecutor& executor) : m_executor(executor) {}

    // Rewrites `oldName` of the entity's field to `newName` (a dotted path
    // is matched by its first segment where stores hold paths). Equal names
    // give the empty result without any SQL. Opens no transaction: the
    // caller's transaction, which also renames the column, covers it.
    MetaReferenceRepairResult renameFieldReferences(const QString& entityKey, const QString& oldName,
                                                    const QString& newName);
    // Removes the entity's field `fieldName` from the same stores, deleting
    // the rows that cannot live without it. Opens no transaction either.
    MetaReferenceRepairResult deleteFieldReferences(const QString& entityKey, const QString& fieldName);

    // Removes references to fields and entities that do not exist (the
    // existing names of an entity are its primary key, key field and
    // meta_field names) and outdated width hints. All-or-nothing: runs as
    // one transaction, or as a savepoint inside the caller's. A database
    // without meta_entity has nothing to judge by and is left unchanged.
    MetaReferenceRepairResult repairAll();

private:
    DbExecutor& m_executor;
};
