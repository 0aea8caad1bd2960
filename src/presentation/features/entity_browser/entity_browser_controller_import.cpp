#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/import/csv_import_service.h"
#include "data/repositories/entity_repo.h"
#include "presentation/features/csv_import/localized_csv_import_messages.h"

std::shared_ptr<const CsvImportMessages> EntityBrowserMessages::csvImportMessages() const {
    return std::make_shared<LocalizedCsvImportMessages>();
}

std::unique_ptr<CsvImportJob> EntityBrowserController::beginCsvImport(const CsvImportMapping& mapping,
                                                                      const EntityMeta& meta, CsvImportMode mode,
                                                                      CsvImportRulePolicy policy,
                                                                      std::optional<CsvImportResult>& refused) {
    std::shared_ptr<const CsvImportMessages> messages =
        m_messages ? m_messages->csvImportMessages() : std::make_shared<LocalizedCsvImportMessages>();
    refused = CsvImportService::refusedMapping(mapping, *messages);
    if (refused) return nullptr;
    // The write block refuses the import before anything is written.
    CsvImportJob::CloudIdReserve cloudIds = CsvImportService::cloudIdsFor(m_entityRepo);
    return std::make_unique<CsvImportJob>(
        m_entityRepo.executor(),
        CsvImportJob::Options{mapping, std::move(messages), meta, mode,
                              CsvImportService::updateCheckFor(m_entityRepo, meta.entityKey, policy),
                              std::move(cloudIds)});
}

QCoro::Task<> EntityBrowserController::finishCsvImport(CsvImportResult result) {
    co_await _loadRows();
    if (result.queuedForSync > 0) co_await _triggerSync();
}

QCoro::Task<CsvImportResult> EntityBrowserController::importCsv(CsvImportMapping mapping, EntityMeta meta,
                                                                CsvImportMode mode, CsvRows rows,
                                                                CsvImportRulePolicy policy) {
    std::optional<CsvImportResult> refused;
    std::unique_ptr<CsvImportJob> job = beginCsvImport(mapping, meta, mode, policy, refused);
    const CsvImportResult result = refused ? *refused : job->runInTransaction(rows);
    co_await finishCsvImport(result);
    co_return result;
}
