/*
 * Keeps the field names stored in resource_rule and resource_rule_item in step with the entities'
 * fields. One path applies a single rename or delete, the other checks the stored names against
 * the fields that exist; both treat rules and items in separate passes and merge the results.
 * Within a row, RowReferenceEdits gathers column changes for one update, and a tally shared by the
 * pass collects log lines and counts. Later checks on a row look at the pending changes too, so
 * the order of the steps within a row matters.
 */
#include "application/meta/resource_rule_references.h"

#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"
#include "application/meta/row_reference_edits.h"
#include "data/db/db_executor.h"
#include "data/repositories/meta_row_reader.h"
#include "data/sqlite/sql_quote.h"
#include "domain/meta/resource_rule_meta.h"

namespace {

const QString kRules = QStringLiteral("resource_rule");
const QString kItems = QStringLiteral("resource_rule_item");
const QString kRuleIdColumn = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kRuleEntityKeyColumn = QStringLiteral("entity_key");
const QString kRuleStartFieldColumn = QStringLiteral("start_field");
const QString kEndField = QStringLiteral("end_field");
const QString kDurationField = QStringLiteral("duration_field");
const QString kRuleFilterJsonColumn = QStringLiteral("filter_json");
const QString kConflictPolicy = QStringLiteral("conflict_policy");
const QString kEnabled = QStringLiteral("enabled");
// The rule fields that may be cleared when their field is gone. start_field is kept apart because
// its loss disables the rule and leaves the name in place.
const QStringList kOtherRuleFields{kEndField, kDurationField, QStringLiteral("status_field")};
// Built from the constants above. Statics of one file are initialized in order of definition, so
// this list must stay below them.
const QStringList kOptionalRuleColumns = QStringList{kRuleStartFieldColumn} + kOtherRuleFields +
                                         QStringList{kRuleFilterJsonColumn, kConflictPolicy, kEnabled};

// An alias rather than a column of the item table: itemRows selects the rule's entity_key under
// this name, next to the item's own resource_entity_key.
const QString kRuleEntityKey = QStringLiteral("rule_entity_key");
const QString kResourceEntityKey = QStringLiteral("resource_entity_key");
const QString kResourceField = QStringLiteral("resource_field");
const QString kUsageField = QStringLiteral("usage_quantity_field");
const QString kCapacityField = QStringLiteral("capacity_field");

using Kind = MetaReferenceTally::Kind;

Kind kindOf(const FieldReferenceChange& change) { return change.isRename() ? Kind::Renamed : Kind::Removed; }

QString rulePrefix(const SqlRow& row) {
    const SqlValue& name = row.value(kName);
    // A rule without a name is shown by its id, such as #7, so its log lines can still be traced
    // to a row.
    const QString label = name.isNull() ? QLatin1Char('#') + row.value(kRuleIdColumn).toText() : name.toText();
    return QStringLiteral("resource_rule ") + MetaReferenceTally::quoted(label) + QLatin1Char(' ');
}

QString itemPrefix(const SqlValue& id) { return QStringLiteral("resource_rule_item#%1 ").arg(id.toText()); }

// NULL, empty text and text of spaces alone count alike as no field.
bool isBlank(const SqlValue& value) { return value.isNull() || value.toText().trimmed().isEmpty(); }

// A column's value once `changes` are applied.
SqlValue valueAfter(const SqlRow& row, const ColumnChanges& changes, const QString& column) {
    // A pending change wins over the stored value, so a check made late in a row sees what earlier
    // steps cleared or disabled.
    for (const auto& [changed, value] : changes)
        if (changed == column) return value;
    return row.value(column);
}

// Sets `enabled` to 0 when the rule still reads as enabled; whether it did.
bool disable(const SqlRow& row, ColumnChanges& changes) {
    // Because the pending value is read, a second call for the same row returns false, and the
    // rule is not reported as disabled twice. A table without the `enabled` column gives false as
    // well, and callers then log nothing.
    if (!row.contains(kEnabled) || !MetaRowReader::asBool(valueAfter(row, changes, kEnabled), true)) return false;
    MetaStoreAccess::setChange(changes, kEnabled, 0);
    return true;
}

// A blocking rule cannot tell when a booking ends without an end or a
// duration field; it is disabled rather than left to block every save.
void disableBlockingWithoutEnd(const SqlRow& row, ColumnChanges& changes, MetaReferenceTally& tally) {
    if (!row.contains(kConflictPolicy) ||
        row.value(kConflictPolicy).toText() != storedName(ResourceConflictPolicy::Blocking))
        return;
    // Reads the values as they will be after the update. With duration_field already NULL and
    // end_field cleared a moment ago, both are blank here although the row still holds the old
    // end_field. The field clearing must therefore run before this call.
    if (!isBlank(valueAfter(row, changes, kEndField)) || !isBlank(valueAfter(row, changes, kDurationField))) return;
    // Adds a log line but no reference, since no field name is changed by this step itself.
    if (disable(row, changes)) tally.log(rulePrefix(row) + QStringLiteral("disabled: no end_field or duration_field"));
}

// The items joined to their rules, with the optional field columns the item
// table has; `where` filters the join when not empty.
SqlRows itemRows(const MetaStoreAccess& store, const QString& where, const SqlArgs& args) {
    QStringList select{
        QStringLiteral("ri.") + quoteIdentifier(kRuleIdColumn),
        QStringLiteral("rr.%1 AS %2").arg(quoteIdentifier(kRuleEntityKeyColumn), quoteIdentifier(kRuleEntityKey)),
        QStringLiteral("ri.") + quoteIdentifier(kResourceEntityKey)};
    // Columns the table lacks stay out of the SELECT, so row.contains tells callers later whether
    // they may touch them.
    for (const QString& column : store.presentColumns(kItems, {kResourceField, kUsageField, kCapacityField}))
        select.append(QStringLiteral("ri.") + quoteIdentifier(column));
    // This is an inner join: an item whose rule_id matches no rule is not returned, so neither the
    // rewrite nor the repair touches it.
    QString sql = QStringLiteral("SELECT %1 FROM %2 ri JOIN %3 rr ON rr.%4 = ri.%5")
                      .arg(select.join(QStringLiteral(", ")), quoteIdentifier(kItems), quoteIdentifier(kRules),
                           quoteIdentifier(kRuleIdColumn), quoteIdentifier(QStringLiteral("rule_id")));
    // Conditions passed in must use the aliases rr for the rule and ri for the item, as both
    // tables have an id.
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    return store.executor().rawQuery(sql, args);
}

bool hasItemsAndRules(const MetaStoreAccess& store) { return store.tableExists(kItems) && store.tableExists(kRules); }

}  // namespace

MetaReferenceRepairResult ResourceRuleReferences::rewriteResourceRules(const FieldReferenceChange& change) const {
    // The item pass reads the rules' id and entity_key, which the rule pass does not write, so
    // neither depends on the other's changes.
    return _rewriteResourceRuleRows(change).merge(_rewriteResourceRuleItems(change));
}

MetaReferenceRepairResult ResourceRuleReferences::_rewriteResourceRuleRows(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    if (!m_store.tableExists(kRules)) return tally.toResult(kindOf(change));
    const QStringList columns =
        QStringList{kRuleIdColumn} + m_store.presentColumns(kRules, kOptionalRuleColumns) + QStringList{kName};
    const SqlRows rows =
        m_store.selectRows(kRules, columns, MetaStoreAccess::equalsParam(kRuleEntityKeyColumn), {change.entityKey});
    const SqlValue oldName(change.oldName);
    const QString oldQuoted = MetaReferenceTally::quoted(change.oldName);
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.value(kRuleIdColumn);
        // Without an id there is no row to address in an update.
        if (id.isNull()) continue;
        const QString prefix = rulePrefix(row);
        RowReferenceEdits edits(row, prefix, tally);
        if (row.contains(kRuleStartFieldColumn) && row.value(kRuleStartFieldColumn) == oldName && !change.isRename()) {
            // The start field keeps its stale name: the rule shows what it was built on.
            if (disable(row, edits.changes())) {
                tally.log(prefix + QStringLiteral("disabled: start_field %1 was removed").arg(oldQuoted));
                ++tally.references;
            }
        }
        // A rename goes through all the field columns. A delete skips start_field: when `begin` is
        // removed, the rule ends with enabled 0 and start_field still `begin`.
        for (const QString& column : QStringList{kRuleStartFieldColumn} + kOtherRuleFields)
            if (change.isRename() || column != kRuleStartFieldColumn) edits.renameOrClear(column, change);
        edits.rewriteFilter(change);
        // Must follow renameOrClear, whose clears it looks for. A rename leaves no column blank,
        // so it needs no check.
        if (!change.isRename()) disableBlockingWithoutEnd(row, edits.changes(), tally);
        edits.write(m_store, kRules, id);
    }
    return tally.toResult(kindOf(change));
}

MetaReferenceRepairResult ResourceRuleReferences::_rewriteResourceRuleItems(const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    if (!hasItemsAndRules(m_store)) return tally.toResult(kindOf(change));
    // An item can belong to the changed entity through its rule, its resource or both, so the key
    // is bound once for each side.
    const SqlRows rows = itemRows(
        m_store,
        QStringLiteral("rr.%1 OR ri.%2")
            .arg(MetaStoreAccess::equalsParam(kRuleEntityKeyColumn), MetaStoreAccess::equalsParam(kResourceEntityKey)),
        {change.entityKey, change.entityKey});
    const SqlValue oldName(change.oldName);
    const QString oldQuoted = MetaReferenceTally::quoted(change.oldName);
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.value(kRuleIdColumn);
        if (id.isNull()) continue;
        const QString prefix = itemPrefix(id);
        // The same field name may exist in both entities, so the side that matches decides which
        // columns are touched. Deleting `qty` of the booking entity leaves a capacity_field `qty`
        // alone when the resource is another entity.
        const bool ofRule = row.value(kRuleEntityKey).toText() == change.entityKey;
        const bool ofResource = row.value(kResourceEntityKey).toText() == change.entityKey;
        // Tested before the edits are made: the item goes as a whole, so there is nothing left to
        // clear or update in it.
        if (!change.isRename() && ofRule && row.contains(kResourceField) && row.value(kResourceField) == oldName) {
            m_store.deleteById(kItems, id);
            tally.log(prefix + QStringLiteral("deleted: resource_field %1 was removed").arg(oldQuoted));
            // Counted by hand, because the write() that otherwise counts the row is skipped.
            ++tally.references;
            ++tally.updatedRows;
            continue;
        }
        RowReferenceEdits edits(row, prefix, tally);
        if (ofRule) {
            // On a delete this does nothing, as a matching resource_field has already removed the
            // item above; it matters for renames.
            edits.renameOrClear(kResourceField, change);
            edits.renameOrClear(kUsageField, change);
        }
        // Not an else branch: when the rule and the resource share one entity, both sets of
        // columns are edited.
        if (ofResource) edits.renameOrClear(kCapacityField, change);
        edits.write(m_store, kItems, id);
    }
    return tally.toResult(kindOf(change));
}

MetaReferenceRepairResult ResourceRuleReferences::repairResourceRules(const ExistingFieldNames& existing) const {
    return _repairResourceRuleRows(existing).merge(_repairResourceRuleItems(existing));
}

MetaReferenceRepairResult ResourceRuleReferences::_repairResourceRuleRows(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!m_store.tableExists(kRules)) return tally.toResult(Kind::Removed);
    const QStringList columns =
        QStringList{kRuleIdColumn, kRuleEntityKeyColumn, kName} + m_store.presentColumns(kRules, kOptionalRuleColumns);
    // No condition is given, so the rules of all entities are read; entity_key is selected to look
    // up the names for each.
    for (const SqlRow& row : m_store.selectRows(kRules, columns)) {
        const SqlValue& id = row.value(kRuleIdColumn);
        if (id.isNull()) continue;
        const QString prefix = rulePrefix(row);
        const QString entity = row.value(kRuleEntityKeyColumn).toText();
        RowReferenceEdits edits(row, prefix, tally);
        if (!existing.hasEntity(entity)) {
            // With the entity gone there are no names to check against, so the other columns stay
            // as they are. A rule already disabled leaves here uncounted, which keeps a second
            // repair empty.
            if (!disable(row, edits.changes())) continue;
            // Writes the pending change directly, so the log line and both counts follow by hand.
            m_store.updateById(kRules, id, edits.changes());
            tally.log(prefix +
                      QStringLiteral("disabled: entity %1 is missing").arg(MetaReferenceTally::quoted(entity)));
            ++tally.references;
            ++tally.updatedRows;
            continue;
        }
        const QSet<QString>& names = existing.names(entity);
        if (row.contains(kRuleStartFieldColumn)) {
            const SqlValue& start = row.value(kRuleStartFieldColumn);
            // A start field that is NULL or empty is treated like one whose name no longer exists.
            const bool missing = start.isNull() || start.toText().isEmpty() ||
                                 !FieldReferenceCleaning::fieldAllowed(start.toText(), names);
            // The name itself is not cleared. The log line and the count depend on the rule being
            // switched off now, not on the field being missing.
            if (missing && disable(row, edits.changes())) {
                tally.log(prefix +
                          QStringLiteral("disabled: start_field %1 is missing").arg(MetaReferenceTally::quoted(start)));
                ++tally.references;
            }
        }
        for (const QString& column : kOtherRuleFields) edits.clearMissing(column, names);
        edits.cleanFilter(names);
        // Runs after the clears above, so a rule that lost its last end or duration field in this
        // repair is caught in the same pass.
        disableBlockingWithoutEnd(row, edits.changes(), tally);
        edits.write(m_store, kRules, id);
    }
    return tally.toResult(Kind::Removed);
}

MetaReferenceRepairResult ResourceRuleReferences::_repairResourceRuleItems(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!hasItemsAndRules(m_store)) return tally.toResult(Kind::Removed);
    // An empty condition returns every item that has a rule.
    for (const SqlRow& row : itemRows(m_store, {}, {})) {
        const SqlValue& id = row.value(kRuleIdColumn);
        if (id.isNull()) continue;
        const QString prefix = itemPrefix(id);
        const QString ruleEntity = row.value(kRuleEntityKey).toText();
        const QString resourceEntity = row.value(kResourceEntityKey).toText();
        // Both reasons for deleting share this, so their counts stay alike. The caller must go on
        // to the next row afterwards, since the item no longer exists.
        const auto deleteItem = [&](const QString& reason) {
            m_store.deleteById(kItems, id);
            tally.log(prefix + QStringLiteral("deleted: ") + reason);
            ++tally.references;
            ++tally.updatedRows;
        };
        // Either entity missing is enough. Past this point both keys are known, and their names
        // can be looked up.
        if (!existing.hasEntity(ruleEntity) || !existing.hasEntity(resourceEntity)) {
            deleteItem(QStringLiteral("linked entity is missing"));
            continue;
        }
        const QSet<QString>& ruleNames = existing.names(ruleEntity);
        if (row.contains(kResourceField)) {
            const SqlValue& resource = row.value(kResourceField);
            // An item cannot do without its resource field, so a blank one deletes it. A blank
            // usage or capacity field is left alone by clearMissing.
            if (resource.isNull() || resource.toText().isEmpty() ||
                !FieldReferenceCleaning::fieldAllowed(resource.toText(), ruleNames)) {
                deleteItem(QStringLiteral("resource_field %1 is missing").arg(MetaReferenceTally::quoted(resource)));
                continue;
            }
        }
        RowReferenceEdits edits(row, prefix, tally);
        edits.clearMissing(kUsageField, ruleNames);
        // Capacity is checked against the resource's fields, while usage above is checked against
        // the booking entity's.
        edits.clearMissing(kCapacityField, existing.names(resourceEntity));
        edits.write(m_store, kItems, id);
    }
    return tally.toResult(Kind::Removed);
}
