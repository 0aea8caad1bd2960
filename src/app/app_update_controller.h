#pragma once

#include "application/update/app_update_service.h"
#include "core/state/observable.h"

#include <qcoro/qcorotask.h>

#include <optional>

// What the app shows about updates.
struct AppUpdateState {
    std::optional<AppUpdateSnapshot> snapshot;
    bool initialized = false;      // a snapshot has been loaded or fetched
    bool checking = false;         // a check runs
    std::optional<QString> error;  // text of the last failed check
};

// The app-wide update check (appUpdateProvider). Starts from the cached
// snapshot; runs one check at a time: a check requested while another runs
// is dropped. Lives as long as the app (its checks refer to it while they
// wait for the network).
class AppUpdateController : public Observable<AppUpdateState> {
public:
    AppUpdateController(PreferenceStore& prefs, AppUpdateServiceOptions options, QObject* parent = nullptr);

    // Checks the feed when the interval has passed (the shell, on its first
    // frame and on each resume).
    QCoro::Task<> refreshIfDue();
    // Checks the feed now (the settings dialog).
    QCoro::Task<> refreshNow();
    // Snoozes the banner for one interval; nothing without a snapshot.
    QCoro::Task<> dismissBanner();

    AppUpdateService& service() { return m_service; }

private:
    using Observable<AppUpdateState>::set;
    QCoro::Task<> _run(bool onlyWhenDue);

    AppUpdateService m_service;
    bool m_running = false;
};
