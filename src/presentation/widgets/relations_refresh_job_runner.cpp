/*
 * Runs the relations refresh of a session as a coroutine that reports into a progress dialog. Two
 * callbacks link them: through one the job pushes its progress out, through the other it asks
 * whether to stop. An empty result means the run was cancelled, the one outcome that brings up the
 * snack bar; exceptions pass through to the caller.
 */
#include "presentation/widgets/relations_refresh_job_runner.h"

#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_session.h"
#include "application/meta/session_relations_refresh.h"
#include "core/async/event_loop_turn.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "presentation/widgets/long_job_scope.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

class RelationsRefreshTexts {
    Q_DECLARE_TR_FUNCTIONS(RelationsRefreshTexts)
public:
    static QString title() { return tr("Refresh relations"); }
    static QString comparing() { return tr("Comparing database contents…"); }
    static QString cancelled() { return tr("Refresh cancelled. Nothing was changed."); }
    static QString progress(const RelationsRefreshProgress& progress) {
        // The other phase has no pass or record counts to show, so it gets the fixed text.
        if (progress.phase != RelationsRefreshProgress::Phase::Refreshing) return comparing();
        return tr("Pass %1 of at most %2: %3, %4 of %5 records")
            .arg(progress.pass)
            .arg(RelationsRefreshJob::kMaxPasses)
            .arg(progress.entity)
            .arg(progress.done)
            .arg(progress.total);
    }
};

}  // namespace

QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>> runRelationsRefreshJob(QWidget* parent,
                                                                                      const DbSession& session) {
    // Both widgets can be deleted while the coroutine is suspended. The guarded pointers then read
    // as null instead of dangling.
    const QPointer<QWidget> context(parent);
    auto* dialog = new LongJobProgressDialog(RelationsRefreshTexts::title(), parent);
    const QPointer<LongJobProgressDialog> watched(dialog);
    dialog->setText(RelationsRefreshTexts::comparing());
    dialog->open();
    // The dialog shows before the first slice of work.
    co_await EventLoopTurn();

    DatabaseRelationsMaintenanceService::RunControl control;
    control.onProgress = [watched](const RelationsRefreshProgress& progress) {
        if (!watched) return;
        watched->setText(RelationsRefreshTexts::progress(progress));
        watched->setProgress(progress.phase == RelationsRefreshProgress::Phase::Refreshing ? progress.done : 0,
                             progress.phase == RelationsRefreshProgress::Phase::Refreshing ? progress.total : 0);
    };
    // A dialog that is gone counts as a cancel request, so the job does not run on with no way
    // left to stop it.
    control.cancelRequested = [watched] { return !watched || watched->isCancelRequested(); };

    bool cancelled = false;
    std::optional<DatabaseRelationsMaintenanceResult> result;
    {
        // Declared before the scope and so released after it: the session stays alive while the
        // scope holds its coordinator. Without a cloud session the scope gets null.
        const std::shared_ptr<CloudSyncSession> sync = DbSession::cloudSessionOf(*session.db());
        const LongJobScope scope(dialog, sync ? &sync->coordinator() : nullptr);
        result = co_await refreshSessionRelations(session, std::move(control));
        cancelled = !result;
    }
    // The inner block has ended, so the scope is already gone when the message shows. It is
    // skipped when the parent was deleted during the job.
    if (cancelled && context) showLoggedSnackBar(context, SnackBar(RelationsRefreshTexts::cancelled()));
    co_return result;
}
