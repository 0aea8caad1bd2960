/*
 * Leads the user through a CSV import as one coroutine that waits on each dialog in turn. A single
 * CsvFileReader is opened once, gives up the header row, and then feeds the data rows to
 * CsvImportSlices, which the long write job driver runs slice by slice. Page and controller may
 * disappear during a wait, so both are watched with QPointer and checked again before they are
 * used. Cancelling and exceptions end the flow early with a message; a finished or refused import
 * goes on to the result dialog.
 */
#include "presentation/features/entity_browser/run_csv_import.h"

#include "application/db/db_gate_state.h"
#include "application/db/long_write_job.h"
#include "application/db/long_write_job_driver.h"
#include "application/db/write_job_gate.h"
#include "application/import/csv_file_reader.h"
#include "application/import/csv_import_log.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/csv_import/csv_import_message_dialog.h"
#include "presentation/widgets/csv_import/csv_import_options_dialog.h"
#include "presentation/widgets/csv_import/csv_import_texts.h"
#include "presentation/widgets/csv_import/csv_mapping_dialog.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/utils/file_dialogs.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "presentation/widgets/long_job_scope.h"

#include <QPointer>
#include <QStandardPaths>

namespace {

// The running state is a dynamic property of the page, so flows on different pages do not block
// each other.
constexpr const char* kImportingProperty = "_importingCsv";

// Clears the page's flag when the flow ends on any path.
class ImportingFlag {
public:
    explicit ImportingFlag(QWidget* page) : m_page(page) { m_page->setProperty(kImportingProperty, true); }
    ~ImportingFlag() {
        if (m_page) m_page->setProperty(kImportingProperty, false);
    }
    ImportingFlag(const ImportingFlag&) = delete;
    ImportingFlag& operator=(const ImportingFlag&) = delete;

private:
    // The page may be destroyed before the flow ends; the destructor then has nothing to reset.
    QPointer<QWidget> m_page;
};

// The data rows of the file, blank ones left out, read and imported chunk
// by chunk as a long write job.
class CsvImportSlices : public LongWriteJob {
public:
    CsvImportSlices(CsvFileReader& reader, CsvImportJob& job) : m_reader(reader), m_job(job) {}
    void begin() override { m_job.begin(); }
    // Returns true once the file is read to its end. The deadline is checked after a chunk, so
    // each call on an unfinished file makes progress even if the time is already up, and may
    // overrun by one chunk.
    bool advance(const QDeadlineTimer& deadline) override {
        while (!m_reader.atEnd()) {
            m_batch.clear();
            m_reader.readRecords(m_batch, CsvImportJob::kChunk);
            // Counted before blank rows are removed: a chunk of 100 rows with 3 blank ones adds
            // 100 here, while the job gets 97.
            m_rowsRead += m_batch.size();
            m_batch.removeIf([](const QStringList& row) { return CsvFileReader::isBlank(row); });
            m_job.run(m_batch);
            if (deadline.hasExpired()) break;
        }
        return m_reader.atEnd();
    }
    QCoro::Task<> commitOffThread() override { return m_job.commitOffThread(); }
    void rollBack() override { m_job.rollBack(); }
    qint64 rowsRead() const { return m_rowsRead; }

private:
    CsvFileReader& m_reader;
    CsvImportJob& m_job;
    CsvRows m_batch;
    qint64 m_rowsRead = 0;
};

// The data rows of the file through the job behind the progress dialog.
// None when the user cancelled (all rolled back); failures reach the caller
// after the rollback.
QCoro::Task<std::optional<CsvImportResult>> importRows(const CsvImportFlow& flow, CsvFileReader& reader,
                                                       CsvImportJob& job) {
    auto* dialog = new LongJobProgressDialog(CsvImportTexts::progressTitle(), flow.page);
    const QPointer<LongJobProgressDialog> watched(dialog);
    // Holds references to the reader and the job. Both live in the frame of runCsvImport, which
    // waits for this coroutine, so they outlast the run.
    CsvImportSlices slices(reader, job);
    const auto showProgress = [watched, &reader, &slices] {
        if (!watched) return;
        // Text sizes are whole units of 1024 bytes: 2048 of 5120 bytes reads as 2 of 5, and a file
        // under 1024 bytes shows 0. The progress bar gets the exact byte counts.
        watched->setText(CsvImportTexts::progress(slices.rowsRead(), reader.bytesRead() / 1024, reader.size() / 1024));
        watched->setProgress(reader.bytesRead(), reader.size());
    };
    showProgress();
    // This scope and the hold below are locals of the coroutine, so they last through the wait and
    // end on success, cancel and exception alike, the hold first.
    const LongJobScope scope(dialog, flow.controller->syncCoordinator());
    const WriteJobGate::Hold hold(WriteJobGate::of(*flow.controller));
    dialog->open();
    LongWriteJobDriver::Control control;
    control.slice = std::chrono::milliseconds(flow.sliceMs);
    // A dialog that no longer exists counts as a cancel, so the import does not run on without a
    // way to stop it.
    control.cancelRequested = [watched] { return !watched || watched->isCancelRequested(); };
    control.onProgress = showProgress;
    const LongWriteJobDriver::Outcome outcome = co_await LongWriteJobDriver::run(slices, std::move(control));
    if (outcome == LongWriteJobDriver::Outcome::Cancelled) co_return std::nullopt;
    co_return job.result();
}

}  // namespace

bool isCsvImportRunning(const QWidget* page) { return page && page->property(kImportingProperty).toBool(); }

// Both parameters are taken by value, so the coroutine frame owns them after the caller has moved
// on.
QCoro::Task<> runCsvImport(CsvImportFlow flow, EntityMeta meta) {
    if (!flow.page || !flow.controller || !flow.dialogs || isCsvImportRunning(flow.page)) co_return;
    const QPointer<QWidget> page(flow.page);
    const QPointer<EntityBrowserController> controller(flow.controller);
    // Set before the first wait, so no second flow of this page can pass the check above in
    // between.
    const ImportingFlag flag(flow.page);
    const auto toast = [&](const QString& text) {
        // Messages that arrive after the page is gone are dropped.
        if (!page) return;
        if (flow.toast)
            flow.toast(text);
        else
            showLoggedSnackBar(page, SnackBar(text));
    };

    // Lists built before each wait: a braced list inside co_await trips the
    // compiler.
    const QStringList extensions{QStringLiteral("csv"), QStringLiteral("txt")};
    const std::optional<QString> path =
        co_await flow.dialogs->pickOpenFile(flow.page, CsvImportTexts::fileTypeName(), extensions);
    if (!path || path->isEmpty() || !page || !controller) co_return;

    std::optional<CsvImportResult> result;
    try {
        CsvFileReader reader(*path);
        // Another encoding is refused before anything else happens.
        if (const auto bad = reader.firstInvalidUtf8Byte()) {
            toast(CsvImportTexts::notUtf8(*bad));
            co_return;
        }
        reader.start();
        CsvRows first;
        // Takes only the header. The reader keeps its place, so importRows goes on with the first
        // data row and does not count the header.
        reader.readRecords(first, 1);
        if (first.isEmpty()) {
            // A file holding only a byte order mark has a (blank) header line.
            toast(reader.size() == 0 ? CsvImportTexts::csvEmpty() : CsvImportTexts::headerNotFound());
            co_return;
        }
        const QStringList headers = first.front();
        if (CsvFileReader::isBlank(headers)) {
            toast(CsvImportTexts::headerNotFound());
            co_return;
        }

        const std::optional<CsvImportMapping> mapping = co_await CsvMappingDialog::ask(flow.page, meta, headers);
        // An empty mapping ends the flow quietly, just like a closed dialog.
        if (!mapping || mapping->isEmpty() || !page || !controller) co_return;
        const std::optional<CsvImportOptions> options = co_await CsvImportOptionsDialog::ask(flow.page);
        if (!options || !page || !controller) co_return;

        std::optional<CsvImportResult> refused;
        std::unique_ptr<CsvImportJob> job =
            controller->beginCsvImport(*mapping, meta, options->mode, options->policy, refused);
        // A refusal comes as a ready result: the job is not run, but the result passes through
        // finishCsvImport and the result dialog like that of a completed import.
        if (refused) {
            result = refused;
        } else {
            result = co_await importRows(flow, reader, *job);
            if (!result) {
                toast(CsvImportTexts::cancelled());
                co_return;
            }
        }
        // Without the controller this step is left out, and the result is still shown if the page
        // exists.
        if (controller) co_await controller->finishCsvImport(*result);
    } catch (const CsvLimitExceeded& e) {
        // Nothing was imported: the transaction is rolled back.
        toast(CsvImportTexts::overLimit(e));
        co_return;
    } catch (...) {
        // Nothing was imported: the transaction is rolled back.
        toast(CsvImportTexts::importFailed(errorText(std::current_exception())));
        co_return;
    }
    // From here on result holds a value, since each path without one has returned above.
    if (!page) co_return;

    const QStringList resultButtons{CsvImportTexts::later(), CsvImportTexts::refresh()};
    const std::optional<int> answer = co_await CsvImportMessageDialog::ask(
        flow.page, CsvImportTexts::resultTitle(),
        CsvImportTexts::resultText(result->inserted, result->updated, result->unchanged, result->skipped,
                                   result->queuedForSync),
        resultButtons);
    if (!page) co_return;
    // The answer is the index in resultButtons, so 1 means refresh. Later (0) and a closed dialog
    // (no value) both lead to the hint; reordering the buttons would swap the branches.
    if (answer == 1) {
        try {
            std::optional<DatabaseRelationsMaintenanceResult> run;
            // run stays empty without a refresh function or when the refresh was cancelled. The
            // view is reloaded even so, but the summary is left out. With 4 fills, 2 rule steps
            // and 1 repaired reference the summary counts 7.
            if (flow.refreshRelations) run = co_await flow.refreshRelations();
            if (controller) co_await controller->refreshCurrentView();
            if (run)
                toast(CsvImportTexts::refreshDone(run->autoFillUpdates + run->ruleSteps + run->repairedReferences,
                                                  run->errors));
        } catch (...) {
            toast(CsvImportTexts::refreshFailed(errorText(std::current_exception())));
        }
    } else {
        const QStringList hintButtons{CsvImportTexts::gotIt()};
        co_await CsvImportMessageDialog::ask(flow.page, CsvImportTexts::hintTitle(), CsvImportTexts::hintText(),
                                             hintButtons);
    }
    // The page is checked again because the refresh and the hint both wait. Without failed rows
    // the flow ends here and writes no log.
    if (!page || result->errors.isEmpty()) co_return;

    const QString documents = flow.documentsFolder.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : flow.documentsFolder;
    const std::optional<QString> logPath = CsvImportLog::save(*path, documents, meta.entityKey, *result);
    // The error list opens whether or not the log could be written, so the failed rows can still
    // be seen.
    toast(logPath ? CsvImportTexts::logSaved(*logPath) : CsvImportTexts::logNotSaved());
    CsvImportMessageDialog::showErrors(flow.page, result->errors);
}
