#include "presentation/features/bulk_update/bulk_update_job_runner.h"

#include "application/db/write_job_gate.h"
#include "data/repositories/bulk_update_job.h"
#include "data/repositories/entity_repo.h"
#include "presentation/features/bulk_update/bulk_update_texts.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "presentation/widgets/long_job_scope.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>

#include <memory>

QCoro::Task<std::optional<BulkUpdateResult>> runBulkUpdateJob(BulkUpdateJobRun run) {
    // Checks first: an invalid expression or the cloud write block opens nothing.
    auto job = std::make_unique<BulkUpdateJob>(*run.repo, run.entityKey, run.ids, run.specs);
    if (job->finished()) co_return job->result();

    auto* dialog = new LongJobProgressDialog(BulkUpdateTexts::title(), run.parent);
    const QPointer<LongJobProgressDialog> watched(dialog);
    const qint64 total = job->total();
    dialog->setText(BulkUpdateTexts::progress(0, total));
    dialog->setProgress(0, total);
    const LongJobScope scope(dialog, run.sync);
    std::optional<WriteJobGate::Hold> hold;
    if (run.gateOwner) hold.emplace(WriteJobGate::of(*run.gateOwner));
    job->begin();
    dialog->open();
    bool cancelled = false;
    try {
        // The dialog shows before the first slice of work.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        while (!job->finished()) {
            if (!watched || watched->isCancelRequested()) {
                cancelled = true;
                break;
            }
            const QDeadlineTimer slice(run.sliceMs);
            do job->runChunk();
            while (!job->finished() && !slice.hasExpired());
            if (watched) {
                watched->setText(BulkUpdateTexts::progress(job->done(), total));
                watched->setProgress(job->done(), total);
            }
            // Let the event loop in: repaints, the progress display, Cancel.
            // Also after the last chunk: the commit is a slice of its own.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (!cancelled && (!watched || watched->isCancelRequested())) cancelled = true;
        // The COMMIT writes the whole transaction to the log: it runs off this
        // thread while the dialog, the gate and the paused sync stay as they are.
        if (!cancelled) co_await job->commitOffThread();
    } catch (...) {
        // Undone before the gate opens: no waiting write may join it.
        job->rollBack();
        throw;
    }
    if (cancelled) {
        job->rollBack();
        co_return std::nullopt;
    }
    co_return job->result();
}
