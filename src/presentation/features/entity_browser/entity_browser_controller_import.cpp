/*
 * Runs a CSV import and brings the browser up to date afterwards. importCsv chains the steps:
 * beginCsvImport yields a job or a refusal, the job runs over the rows, and finishCsvImport
 * reloads. Whoever runs the job directly has to call finishCsvImport as well, or the rows on
 * screen stay old.
 */
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/import/table_csv_import.h"
#include "presentation/features/entity_browser/localized_csv_import_messages.h"

std::shared_ptr<const CsvImportMessages> EntityBrowserMessages::csvImportMessages() const {
    return std::make_shared<LocalizedCsvImportMessages>();
}

// Look at `refused` before using the job: when it is set, it is the import's result.
std::unique_ptr<CsvImportJob> EntityBrowserController::beginCsvImport(const CsvImportMapping& mapping,
                                                                      const EntityMeta& meta, CsvImportMode mode,
                                                                      CsvImportRulePolicy policy,
                                                                      std::optional<CsvImportResult>& refused) {
    std::shared_ptr<const CsvImportMessages> messages =
        m_messages ? m_messages->csvImportMessages() : std::make_shared<LocalizedCsvImportMessages>();
    return m_store.beginCsvImport(mapping, std::move(messages), meta, mode, policy, refused);
}

QCoro::Task<> EntityBrowserController::finishCsvImport(CsvImportResult result) {
    co_await loadRows();
    // An import that queued nothing has nothing to send, so the sync is left alone.
    if (result.queuedForSync > 0) co_await triggerSync();
}

QCoro::Task<CsvImportResult> EntityBrowserController::importCsv(CsvImportMapping mapping, EntityMeta meta,
                                                                CsvImportMode mode, CsvRows rows,
                                                                CsvImportRulePolicy policy) {
    std::optional<CsvImportResult> refused;
    std::unique_ptr<CsvImportJob> job = beginCsvImport(mapping, meta, mode, policy, refused);
    // A refusal goes through finishCsvImport too, so the rows are reloaded either way.
    const CsvImportResult result = refused ? *refused : TableCsvImport::runInOneGo(*job, rows);
    co_await finishCsvImport(result);
    co_return result;
}
