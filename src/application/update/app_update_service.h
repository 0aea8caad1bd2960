#pragma once

#include "application/update/app_update_feed.h"
#include "application/update/app_update_snapshot.h"
#include "application/update/app_version_info.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

class PreferenceStore;

struct AppUpdateServiceOptions {
    AppVersionInfo version = AppVersionInfo::fromBuild();
    AppUpdateFeedConfig feeds = AppUpdateFeedConfig::fromBuild();
    // Limit of one feed request; the next address is tried after it.
    std::chrono::milliseconds requestTimeout{20000};
    // The current local time; the system clock when empty.
    std::function<QDateTime()> now;
    // Failure texts; English when empty.
    std::shared_ptr<const AppUpdateMessages> messages;
};

// The update check. Keeps no state of its own: every operation reads the
// preference store (the cached feed, the check time, the interval and the
// snooze). The store must outlive the service.
class AppUpdateService {
public:
    explicit AppUpdateService(PreferenceStore& prefs, AppUpdateServiceOptions options = {});

    // What is known without a request: the cached feed, the check interval
    // (the feed's, else the stored one, else 3; clamped to 1..30), the times
    // and the snooze. A corrupt cache or time reads as none.
    AppUpdateSnapshot loadSnapshot() const;

    // The cached snapshot while the interval since the last check has not
    // passed; otherwise refreshNow.
    QCoro::Task<AppUpdateSnapshot> refreshIfDue();

    // Fetches the feed from the first address that yields one and stores it
    // with the check time and the interval. When every address fails, the
    // last failure is raised and nothing is stored.
    QCoro::Task<AppUpdateSnapshot> refreshNow();

    // Snoozes the banner for one interval (for the latest version, when the
    // snapshot has one) and returns the snapshot with the snooze.
    AppUpdateSnapshot dismissForCurrentPeriod(const AppUpdateSnapshot& snapshot);

    static int compareVersion(const QString& versionA, qint64 buildA, const QString& versionB, qint64 buildB) {
        return compareAppVersion(versionA, buildA, versionB, buildB);
    }

    // The feed addresses this service tries, in order.
    QList<QUrl> feedUrls() const;

private:
    QDateTime now() const;

    PreferenceStore& m_prefs;
    AppUpdateServiceOptions m_options;
    // Held weakly by each check while it waits for a feed: expired once the
    // service is gone, so that a check outliving it touches nothing of it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
