/*
 * Runs a prepared piece of work to its end behind a progress dialog, as a coroutine. The driver
 * reports back through two callbacks, one polling for cancel and one refreshing the dialog. A
 * cancelled outcome becomes an empty result, and exceptions pass through to the awaiting caller.
 */
#include "presentation/features/bulk_update/bulk_update_job_runner.h"

#include "application/db/long_write_job.h"
#include "application/db/long_write_job_driver.h"
#include "application/db/write_job_gate.h"
#include "presentation/features/bulk_update/bulk_update_texts.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "presentation/widgets/long_job_scope.h"

#include <QPointer>

#include <memory>

QCoro::Task<std::optional<BulkUpdateResult>> runBulkUpdateJob(BulkUpdateJobRun run) {
    // Checks first: an invalid expression or the cloud write block opens nothing.
    std::unique_ptr<BulkUpdateWork> job = std::move(run.work);
    if (job->finished()) co_return job->result();

    auto* dialog = new LongJobProgressDialog(BulkUpdateTexts::title(), run.parent);
    // The dialog may be destroyed while the coroutine is suspended, so the callbacks go through
    // this guarded pointer. A vanished dialog counts as a cancel request.
    const QPointer<LongJobProgressDialog> watched(dialog);
    const qint64 total = job->total();
    dialog->setText(BulkUpdateTexts::progress(0, total));
    dialog->setProgress(0, total);
    const LongJobScope scope(dialog, run.sync);
    std::optional<WriteJobGate::Hold> hold;
    // Declared after the scope, so on every exit, exceptions included, the hold is released before
    // the scope ends.
    if (run.gateOwner) hold.emplace(WriteJobGate::of(*run.gateOwner));
    dialog->open();
    LongWriteJobDriver::Control control;
    control.slice = std::chrono::milliseconds(run.sliceMs);
    control.cancelRequested = [watched] { return !watched || watched->isCancelRequested(); };
    // Capturing the job by reference works because it lives in this coroutine's frame, which stays
    // alive during the awaited run.
    control.onProgress = [watched, &job, total] {
        if (!watched) return;
        watched->setText(BulkUpdateTexts::progress(job->done(), total));
        watched->setProgress(job->done(), total);
    };
    // Rolled back before the gate opens: no waiting write may join it.
    const LongWriteJobDriver::Outcome outcome = co_await LongWriteJobDriver::run(*job, std::move(control));
    if (outcome == LongWriteJobDriver::Outcome::Cancelled) co_return std::nullopt;
    co_return job->result();
}
