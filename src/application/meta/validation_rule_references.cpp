/*
 * Keeps the field names in meta_rule rows in line with the fields of their entity.
 * rewriteRuleExcludedFields applies one rename or delete to the exclusion lists of one entity,
 * while repairRules goes through the rules of all known entities and checks field_name as well.
 * Both update a row by id only when it has something to change, and gather log lines and counts in
 * a tally that becomes the result.
 */
#include "application/meta/validation_rule_references.h"

#include "application/meta/existing_field_names.h"
#include "application/meta/field_reference_cleaning.h"
#include "application/meta/field_reference_rewrite.h"
#include "application/meta/meta_reference_tally.h"
#include "application/meta/meta_store_access.h"
#include "data/sqlite/sql_quote.h"

namespace {

const QString kRuleTable = QStringLiteral("meta_rule");
const QString kRuleId = QStringLiteral("id");
const QString kValidationEntityKey = QStringLiteral("entity_key");
const QString kFieldName = QStringLiteral("field_name");
const QString kExcludedFields = QStringLiteral("excluded_fields");

}  // namespace

MetaReferenceRepairResult ValidationRuleReferences::rewriteRuleExcludedFields(
    const FieldReferenceChange& change) const {
    MetaReferenceTally tally;
    const auto kind = change.isRename() ? MetaReferenceTally::Kind::Renamed : MetaReferenceTally::Kind::Removed;
    if (!m_store.tableExists(kRuleTable)) return tally.toResult(kind);
    // Here the entity key is compared in SQL, and rules without an exclusion list are left out at
    // once.
    const SqlRows rows =
        m_store.selectRows(kRuleTable, {kRuleId, kExcludedFields},
                           MetaStoreAccess::equalsParam(kValidationEntityKey) + QStringLiteral(" AND ") +
                               quoteIdentifier(kExcludedFields) + QStringLiteral(" IS NOT NULL"),
                           {change.entityKey});
    for (const SqlRow& row : rows) {
        const SqlValue& id = row.value(kRuleId);
        const auto rewritten = FieldReferenceRewrite::rewriteList(
            FieldReferenceRules::storedList(row.value(kExcludedFields)), change.oldName, change.newName);
        // A count of 0 means the old name is not in the list; the row then keeps its stored text
        // exactly, without being re-encoded.
        if (id.isNull() || rewritten.count == 0) continue;
        m_store.updateById(kRuleTable, id, {{kExcludedFields, FieldReferenceRules::storedListValue(rewritten.list)}});
        const QString prefix = QStringLiteral("meta_rule#%1 excluded_fields ").arg(id.toText());
        // arg() applies only to the literal with the two names, so the prefix is not searched for
        // markers.
        tally.log(change.isRename() ? prefix + QStringLiteral("renamed %1 -> %2")
                                                   .arg(MetaReferenceTally::quoted(change.oldName),
                                                        MetaReferenceTally::quoted(*change.newName))
                                    : prefix + QStringLiteral("removed ") + MetaReferenceTally::quoted(change.oldName));
        tally.references += rewritten.count;
        ++tally.updatedRows;
    }
    return tally.toResult(kind);
}

MetaReferenceRepairResult ValidationRuleReferences::repairRules(const ExistingFieldNames& existing) const {
    MetaReferenceTally tally;
    if (!m_store.tableExists(kRuleTable)) return tally.toResult(MetaReferenceTally::Kind::Removed);
    for (const SqlRow& row :
         m_store.selectRows(kRuleTable, {kRuleId, kValidationEntityKey, kFieldName, kExcludedFields})) {
        const SqlValue& id = row.value(kRuleId);
        const QString entity = row.value(kValidationEntityKey).toText();
        // Rules of an unknown entity stay as they are, since there are no names to check them
        // against.
        if (id.isNull() || !existing.hasEntity(entity)) continue;
        const QSet<QString>& names = existing.names(entity);
        const QString prefix = QStringLiteral("meta_rule#%1 ").arg(id.toText());
        // Collects the changes of both columns, so a rule gets at most one UPDATE.
        ColumnChanges changes;
        const SqlValue& field = row.value(kFieldName);
        // A NULL or empty field_name refers to no field and is not a missing one.
        if (!field.isNull() && !field.toText().isEmpty() && !names.contains(field.toText())) {
            changes.append({kFieldName, SqlValue()});
            tally.log(prefix + QStringLiteral("cleared field_name ") + MetaReferenceTally::quoted(field));
            ++tally.references;
        }
        const SqlValue& excluded = row.value(kExcludedFields);
        // Malformed text stays in place, but a change to field_name is still stored.
        if (!excluded.isNull() && !FieldReferenceRules::isMalformed(excluded)) {
            const auto cleaned = FieldReferenceCleaning::cleanList(FieldReferenceRules::storedList(excluded), names);
            const SqlValue next = FieldReferenceRules::storedListValue(cleaned.list);
            // The value can differ with nothing dropped, for example when an empty list becomes
            // NULL; it is then stored without a log line.
            if (FieldReferenceRules::differs(excluded, next)) {
                changes.append({kExcludedFields, next});
                if (!cleaned.dropped.isEmpty())
                    tally.log(prefix + QStringLiteral("excluded_fields removed: ") +
                              cleaned.dropped.join(QStringLiteral(", ")));
            }
            tally.references += cleaned.dropped.size();
        }
        if (changes.isEmpty()) continue;
        m_store.updateById(kRuleTable, id, changes);
        // Counts rows, while references counts names: a rule with a missing field_name and two
        // dropped exclusions adds 1 here and 3 there.
        ++tally.updatedRows;
    }
    return tally.toResult(MetaReferenceTally::Kind::Removed);
}
