/*
 * Runs the update check as a coroutine and publishes each stage as a new AppUpdateState. Both
 * refresh methods go through _run, which announces the check, waits for the service and then
 * publishes either the fresh snapshot or the error text. m_running spans the wait and keeps a
 * second check out.
 */
#include "app/app_update_controller.h"

#include "core/errors/app_exception.h"

#include <QPointer>

AppUpdateController::AppUpdateController(PreferenceStore& prefs, AppUpdateServiceOptions options, QObject* parent)
    : Observable<AppUpdateState>(AppUpdateState{}, parent), m_service(prefs, std::move(options)) {
    set(AppUpdateState{m_service.loadSnapshot(), true, false, std::nullopt});
}

QCoro::Task<> AppUpdateController::refreshIfDue() { return _run(true); }

QCoro::Task<> AppUpdateController::refreshNow() { return _run(false); }

QCoro::Task<> AppUpdateController::_run(bool onlyWhenDue) {
    if (m_running) co_return;
    m_running = true;
    AppUpdateState checking = value();
    checking.checking = true;
    checking.error.reset();
    set(checking);

    // The controller may be destroyed while the feed is read (the app
    // closing during a check); the check then ends without touching it.
    const QPointer<AppUpdateController> self(this);
    std::optional<QString> failure;
    std::optional<AppUpdateSnapshot> snapshot;
    try {
        if (onlyWhenDue)
            snapshot = co_await m_service.refreshIfDue();
        else
            snapshot = co_await m_service.refreshNow();
    } catch (const AppException& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Tested before any member is touched, m_running included, because the object may be gone
    // after the wait.
    if (!self) co_return;
    m_running = false;

    // Read again rather than reusing `checking`: a banner dismissed during the wait has changed
    // the state, and a failed check must keep that snapshot.
    AppUpdateState done = value();
    done.checking = false;
    if (snapshot) {
        done.snapshot = std::move(snapshot);
        done.initialized = true;
        done.error.reset();
    } else {
        // Only the error is replaced; the earlier snapshot stays on show.
        done.error = failure;
    }
    set(std::move(done));
}

QCoro::Task<> AppUpdateController::dismissBanner() {
    if (!value().snapshot) co_return;
    AppUpdateState state = value();
    state.snapshot = m_service.dismissForCurrentPeriod(*state.snapshot);
    state.initialized = true;
    state.error.reset();
    set(std::move(state));
}
