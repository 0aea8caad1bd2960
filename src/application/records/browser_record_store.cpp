/*
 * Gives the entity browser its record-level work on the main connection by passing calls to one
 * shared EntityRepo. Single records, labels and grid rows are read here directly, while booking
 * checks, bulk updates and CSV imports are handed to their own classes together with that
 * repository. The handle keeps no state but the pointer, so a registry set through one copy
 * applies to the others too.
 */
#include "application/records/browser_record_store.h"

#include "application/import/table_csv_import.h"
#include "application/records/entity_rows_reader.h"
#include "data/repositories/entity_repo.h"
#include "domain/meta/meta_json.h"

#include <QHash>
#include <QSet>

namespace {

// A key as the operand of a filter, keeping its type.
MetaJson::Json keyOperand(const SqlValue& value) {
    // The JSON type follows the stored type: integer key 7 becomes the number 7, while text key
    // "7" stays a string. Types other than integer and real go through their text form, and a
    // number that cannot be converted falls back to 0.
    switch (value.type()) {
    case SqlValue::Type::Integer: return MetaJson::Json(value.toInteger().value_or(0));
    case SqlValue::Type::Real: return MetaJson::Json(value.toReal().value_or(0));
    default: return MetaJson::Json(value.toText().toStdString());
    }
}

}  // namespace

void BrowserRecordStore::setRegistry(std::shared_ptr<const MetaRegistry> registry) {
    m_repo->setRegistry(std::move(registry));
}

std::optional<SqlRow> BrowserRecordStore::record(const QString& entityKey, const SqlValue& id,
                                                 std::shared_ptr<StoppedFormulas> stoppedFormulas) {
    // A named local, so that it lives until the function returns and therefore covers the getById
    // call below.
    const StoppedFormulas::Use use(*m_repo, std::move(stoppedFormulas));
    return m_repo->getById(entityKey, id);
}

std::optional<BrowserRecordStore::GridRow> BrowserRecordStore::gridRow(const EntityMeta& meta, const ViewPreset& preset,
                                                                       const SqlValue& key) {
    // The row as a load reads it: the grid's columns, labels of its lookups.
    const QStringList columns = EntityRowsReader::gridColumns(meta, preset);
    // The row is found through list() with a filter on the primary key rather than through
    // getById, so that it comes back with the grid's columns instead of the full record.
    FilterSpec byKey;
    byKey.field = meta.primaryKey;
    byKey.op = FilterOp::Eq;
    byKey.value = keyOperand(key);
    const SqlTable read =
        m_repo->list(columns, meta.entityKey, AndFilter{{byKey}}, SortSpec{meta.primaryKey, true}).rows;
    // Zero rows mean the key is gone, and two or more mean it does not identify one record; both
    // give no row.
    if (read.size() != 1) return std::nullopt;
    GridRow row;
    row.values = SqlTable::Row(read, 0).toRow();

    QSet<QString> seenFields;
    QHash<QString, QString> labelFieldByTarget;
    // The first lookup that points at a table settles the label field for that table, even if its
    // own column is not shown, because it is noted before the skips below. With two lookups to one
    // table, labelled by "name" and then "code", both resolve with "name".
    for (const LookupFieldMeta& lookup : meta.lookups) {
        if (!labelFieldByTarget.contains(lookup.lookupEntity))
            labelFieldByTarget.insert(lookup.lookupEntity, lookup.labelField);
        // A field listed by several lookups is resolved once, by its first entry.
        if (seenFields.contains(lookup.fieldName)) continue;
        seenFields.insert(lookup.fieldName);
        // The preset may leave the lookup's column out of the grid, and then there is no value to
        // label.
        if (!row.values.contains(lookup.fieldName)) continue;
        const SqlValue target = row.values.value(lookup.fieldName);
        if (target.isNull()) continue;
        // Each filled lookup costs one resolveLabels call for a single key, which is affordable
        // for one row but would not be for a whole table.
        row.labels.insert(lookup.fieldName,
                          std::make_shared<const SqlValueMap>(m_repo->resolveLabels(
                              lookup.lookupEntity, {target}, labelFieldByTarget.value(lookup.lookupEntity))));
    }
    return row;
}

std::optional<QString> BrowserRecordStore::recordLabel(const QString& entityKey, const SqlValue& id,
                                                       const QString& labelField) {
    // A failed read counts as a missing label, so a caller that only wants to name a record is not
    // stopped by it. Exceptions not derived from std::exception still pass through.
    try {
        const SqlValueMap labels = m_repo->resolveLabels(entityKey, {id}, labelField);
        const auto it = labels.find(id);
        // A label of spaces only trims to nothing and is treated as missing.
        if (it != labels.end() && !it->second.isNull() && !it->second.toText().trimmed().isEmpty())
            return it->second.toText().trimmed();
    } catch (const std::exception&) {
        // No label: the caller names the record by its key.
    }
    return std::nullopt;
}

ResourceBookingValidationResult BrowserRecordStore::checkBooking(ResourceBookingValidator& validator,
                                                                 const MetaRegistry& registry, const QString& entityKey,
                                                                 const SqlRow& values,
                                                                 const std::optional<SqlValue>& recordId) {
    return validator.validateRecordChange(*m_repo, entityKey, values, recordId, registry);
}

QList<ResourceUsageRef> BrowserRecordStore::resourceDeleteBlockers(ResourceBookingValidator& validator,
                                                                   const MetaRegistry& registry,
                                                                   const QString& entityKey, const SqlValue& recordId) {
    return validator.findResourceDeleteBlockers(*m_repo, registry, entityKey, recordId);
}

BulkUpdatePreview BrowserRecordStore::previewBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                                        const QList<BulkUpdateSpec>& specs) {
    return BulkUpdateWork::preview(*m_repo, entityKey, ids, specs);
}

std::unique_ptr<BulkUpdateWork> BrowserRecordStore::beginBulkUpdate(const QString& entityKey,
                                                                    const QList<SqlValue>& ids,
                                                                    const QList<BulkUpdateSpec>& specs) {
    // The work is built on the repository and not on this handle, so it may outlive the handle.
    // Its constructor's exceptions reach the caller before any work object is returned.
    return std::make_unique<BulkUpdateWork>(*m_repo, entityKey, ids, specs);
}

std::unique_ptr<CsvImportJob> BrowserRecordStore::beginCsvImport(const CsvImportMapping& mapping,
                                                                 std::shared_ptr<const CsvImportMessages> messages,
                                                                 const EntityMeta& meta, CsvImportMode mode,
                                                                 CsvImportRulePolicy policy,
                                                                 std::optional<CsvImportResult>& refused) {
    // The refused argument is passed on by reference, so whatever begin() puts there lands
    // directly in the caller's variable.
    return TableCsvImport::begin(*m_repo, mapping, std::move(messages), meta, mode, policy, refused);
}
