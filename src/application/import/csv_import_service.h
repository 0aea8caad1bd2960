#pragma once

#include "application/import/csv_import_job.h"

class EntityRepo;

// Writes the data rows of a CSV file, already parsed and mapped to fields,
// into the table of one entity (CsvImportJob holds the rules), in one
// transaction: a failing row is undone alone, any other failure undoes the
// whole import and reaches the caller.
class CsvImportService {
public:
    // Without mapped fields: all counters 0 and the error noMappedFields,
    // nothing written.
    CsvImportResult importCsv(DbExecutor& db, const CsvImportMapping& mapping,
                              std::shared_ptr<const CsvImportMessages> messages, const EntityMeta& entity,
                              CsvImportMode mode, const CsvRows& rows, CsvImportJob::UpdateCheck updateCheck = {},
                              CsvImportJob::CloudIdReserve cloudIds = {}) const;

    // The empty-mapping result, for callers that run the job themselves.
    static std::optional<CsvImportResult> refusedMapping(const CsvImportMapping& mapping,
                                                         const CsvImportMessages& messages);

    // The cloud ids of new records on the repository's database: fails with
    // the write block's reason while the linked database refuses writes;
    // none when it is not cloud-linked.
    static CsvImportJob::CloudIdReserve cloudIdsFor(EntityRepo& repo);
    // The update check of a policy: with respectRestrictions the record edit
    // rules of the entity over the changed field names; none with hard.
    static CsvImportJob::UpdateCheck updateCheckFor(EntityRepo& repo, const QString& entityKey,
                                                    CsvImportRulePolicy policy);
    // The row check of a policy: with respectRestrictions, the blocking
    // resource rules of the entity, checked as a save from the record
    // screen checks them (ResourceBookingValidationService::validateChange:
    // a row that leaves a record's resources, interval and units as they
    // were is not refused); the rows imported before count as stored
    // bookings. None with hard, or when the entity has no enabled rule.
    static CsvImportJob::RowCheck bookingCheckFor(EntityRepo& repo, const EntityMeta& meta,
                                                  CsvImportRulePolicy policy,
                                                  std::shared_ptr<const CsvImportMessages> messages);
};
