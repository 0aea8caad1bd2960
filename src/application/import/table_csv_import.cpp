/*
 * Prepares an import job with its cloud id source and policy checks, and runs it in a single
 * transaction if the caller wants no chunks. The mapping is tested first, then the cloud write
 * block, and only then is the job built. The job's callbacks refer to the repository, which must
 * outlive it.
 */
#include "application/import/table_csv_import.h"

#include "application/import/csv_import_service.h"
#include "data/repositories/entity_repo.h"

std::unique_ptr<CsvImportJob> TableCsvImport::begin(EntityRepo& repo, const CsvImportMapping& mapping,
                                                    std::shared_ptr<const CsvImportMessages> messages,
                                                    const EntityMeta& meta, CsvImportMode mode,
                                                    CsvImportRulePolicy policy,
                                                    std::optional<CsvImportResult>& refused) {
    // Assigned in both cases, so a result left over from an earlier call is cleared when the
    // mapping is accepted.
    refused = CsvImportService::refusedMapping(mapping, *messages);
    if (refused) return nullptr;
    // The write block refuses the import before anything is written.
    CsvImportJob::CloudIdReserve cloudIds = CsvImportService::cloudIdsFor(repo);
    // The booking check takes its own share of `messages` and must be built before the pointer is
    // moved into the options below.
    CsvImportJob::RowCheck bookingCheck = CsvImportService::bookingCheckFor(repo, meta, policy, messages);
    return std::make_unique<CsvImportJob>(
        repo.executor(),
        CsvImportJob::Options{mapping, std::move(messages), meta, mode,
                              CsvImportService::updateCheckFor(repo, meta.entityKey, policy), std::move(cloudIds),
                              std::move(bookingCheck)});
}

CsvImportResult TableCsvImport::runInOneGo(CsvImportJob& job, const CsvRows& rows) {
    return job.runInTransaction(rows);
}
