/*
 * Applies one field change, or a check against the names that exist, to the reference stores in
 * turn and folds what each step reports into one result. Rename and delete share one sequence,
 * told apart by whether the change carries a new name. Repair runs a sequence of its own, without
 * the scalar step, inside a transaction. Log lines come out in the order the steps run, because
 * each merge appends to those gathered before.
 */
#include "application/meta/meta_reference_maintenance_service.h"

#include "application/meta/calendar_source_references.h"
#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_change.h"
#include "application/meta/meta_store_access.h"
#include "application/meta/relation_preset_references.h"
#include "application/meta/resource_rule_references.h"
#include "application/meta/saved_view_references.h"
#include "application/meta/scalar_field_references.h"
#include "application/meta/validation_rule_references.h"
#include "data/db/transaction.h"
#include "data/sqlite/table_roles.h"

namespace {

// merge() returns a new value and changes neither operand, so each step's result has to be
// assigned back or returned; dropping it would lose the counts and lines of rows already written.
MetaReferenceRepairResult runChange(const MetaStoreAccess& store, const FieldReferenceChange& change) {
    MetaReferenceRepairResult result = RelationPresetReferences(store).rewriteRelations(change);
    for (const QString& table : TableRoles::tables(TableRoles::GridLayouts))
        result = result.merge(SavedViewReferences(store, table).rewritePresetTable(change));
    const ScalarFieldReferences scalars(store);
    result = result.merge(change.isRename() ? scalars.renameScalarReferences(change)
                                            : scalars.deleteScalarReferences(change));
    // In a delete this meets only the rules that survived the scalar step.
    result = result.merge(ValidationRuleReferences(store).rewriteRuleExcludedFields(change));
    result = result.merge(CalendarSourceReferences(store).rewriteCalendarSources(change));
    return result.merge(ResourceRuleReferences(store).rewriteResourceRules(change));
}

}  // namespace

MetaReferenceRepairResult MetaReferenceMaintenanceService::renameFieldReferences(const QString& entityKey,
                                                                                 const QString& oldName,
                                                                                 const QString& newName) {
    if (oldName == newName) return {};
    return runChange(MetaStoreAccess(m_executor), {entityKey, oldName, newName});
}

MetaReferenceRepairResult MetaReferenceMaintenanceService::deleteFieldReferences(const QString& entityKey,
                                                                                 const QString& fieldName) {
    // The absent new name is what marks the change as a delete.
    return runChange(MetaStoreAccess(m_executor), {entityKey, fieldName, std::nullopt});
}

MetaReferenceRepairResult MetaReferenceMaintenanceService::repairAll() {
    const MetaStoreAccess store(m_executor);
    MetaReferenceRepairResult result;
    withTransaction(m_executor, [&] {
        // This leaves only the lambda: the transaction still ends normally and the caller gets the
        // default result, all counters zero.
        if (!store.tableExists(QStringLiteral("meta_entity"))) return;
        // Gathered once ahead of the first step, so all of them judge by the same names.
        const ExistingFieldNames existing = ExistingFieldNames::fieldsByEntity(store);
        result = RelationPresetReferences(store).repairRelations(existing);
        for (const QString& table : TableRoles::tables(TableRoles::GridLayouts))
            result = result.merge(SavedViewReferences(store, table).repairPresetTable(existing));
        result = result.merge(ValidationRuleReferences(store).repairRules(existing));
        result = result.merge(CalendarSourceReferences(store).repairCalendarSources(existing));
        result = result.merge(ResourceRuleReferences(store).repairResourceRules(existing));
    });
    return result;
}
