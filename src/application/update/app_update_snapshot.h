#pragma once

#include "application/update/app_update_payload.h"

#include <QDateTime>

#include <optional>

// Compares two installed or announced versions: the dotted parts as
// integers (a part that is not one counts as 0, missing parts as 0, so 1.2
// equals 1.2.0), then the builds. Negative when a is older than b.
int compareAppVersion(const QString& versionA, qint64 buildA, const QString& versionB, qint64 buildB);

// What the app knows about updates at one moment.
struct AppUpdateSnapshot {
    QString currentVersion;
    qint64 currentBuild = 0;
    int effectiveIntervalDays = 3;  // 1..30
    std::optional<AppUpdatePayload> payload;
    std::optional<QDateTime> lastCheckedAt;
    std::optional<QDateTime> snoozedUntil;
    std::optional<QString> snoozedVersion;

    // "—" without a latest version; the version alone when its build is below
    // 1; else version "+" build (2.5.0+1200).
    QString latestVersionLabel() const;
    // A latest version newer than the installed one.
    bool updateAvailable() const;
    // Whether the update banner asks to be shown at the given local time: an
    // update is available and it is not snoozed for this version.
    bool shouldShowBanner(const QDateTime& now) const;
};
