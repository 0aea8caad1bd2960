#pragma once

#include "application/import/csv_import_types.h"
#include "application/records/browser_table_store.h"
#include "application/records/bulk_update_work.h"
#include "application/records/record_edit_service.h"
#include "application/records/record_rows.h"
#include "application/records/resource_booking_validator.h"
#include "data/repositories/stopped_formulas.h"
#include "data/repositories/view_preset.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CsvImportJob;
class EntityRepo;

// The records of one open database as the entity browser reaches them on
// the main connection, besides its long reads: a record by its key, a row
// as the grid shows it, a record's label, the checks of the resource rules,
// and the units of work and long write jobs that run on the same connection
// (record edits, bulk update, CSV import). A handle on the repository, which
// outlives it; copies share it. UI thread only; failures reach the caller
// unless a method says otherwise.
class BrowserRecordStore {
public:
    explicit BrowserRecordStore(EntityRepo& repo) : m_repo(&repo) {}

    // The record units of work over the same repository.
    RecordEditService edits() const { return RecordEditService(*m_repo); }
    // The table list's arrangement and the stored registry.
    BrowserTableStore tables() const { return BrowserTableStore(*m_repo); }
    // Makes `registry` the one the records are read and written under.
    void setRegistry(std::shared_ptr<const MetaRegistry> registry);

    // The record of `entityKey` with key `id`, every column; none when it
    // does not exist. Formulas noted in `stoppedFormulas` (the screen
    // load's) read as empty; one this read finds stopped is noted there.
    std::optional<SqlRow> record(const QString& entityKey, const SqlValue& id,
                                 std::shared_ptr<StoppedFormulas> stoppedFormulas = {});

    // One record as a row load of the grid reads it under `preset`.
    struct GridRow {
        // The grid's columns.
        SqlRow values;
        // The labels of its filled lookups, by lookup field.
        RecordRows::ColumnLabels labels;
    };
    // None when no single record of `meta` has the key `key`.
    std::optional<GridRow> gridRow(const EntityMeta& meta, const ViewPreset& preset, const SqlValue& key);

    // The trimmed label of the record of `entityKey` with key `id`, read
    // from `labelField`; none when it is missing, blank or cannot be read.
    std::optional<QString> recordLabel(const QString& entityKey, const SqlValue& id, const QString& labelField);

    // The resource rules' checks on these records (ResourceBookingValidator).
    ResourceBookingValidationResult checkBooking(ResourceBookingValidator& validator, const MetaRegistry& registry,
                                                 const QString& entityKey, const SqlRow& values,
                                                 const std::optional<SqlValue>& recordId);
    QList<ResourceUsageRef> resourceDeleteBlockers(ResourceBookingValidator& validator, const MetaRegistry& registry,
                                                   const QString& entityKey, const SqlValue& recordId);

    // The bulk update of records of `entityKey` (BulkUpdateWork).
    BulkUpdatePreview previewBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                        const QList<BulkUpdateSpec>& specs);
    std::unique_ptr<BulkUpdateWork> beginBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                                    const QList<BulkUpdateSpec>& specs);
    // A CSV import into the table of `meta` (TableCsvImport::begin).
    std::unique_ptr<CsvImportJob> beginCsvImport(const CsvImportMapping& mapping,
                                                 std::shared_ptr<const CsvImportMessages> messages,
                                                 const EntityMeta& meta, CsvImportMode mode, CsvImportRulePolicy policy,
                                                 std::optional<CsvImportResult>& refused);

private:
    EntityRepo* m_repo;
};
