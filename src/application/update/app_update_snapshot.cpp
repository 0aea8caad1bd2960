/*
 * Answers from a snapshot's values alone whether an update exists, how it is labelled and whether
 * its banner is due. All three go through latestEntry, so a missing payload and a blank latest
 * version count alike as no update. Nothing here reads the clock; the caller passes the time in.
 */
#include "application/update/app_update_snapshot.h"

#include <algorithm>

namespace {

// Splits at dots only: "2.5-beta" gives 2 and 0, because "5-beta" is not an integer.
QList<qint64> versionParts(const QString& version) {
    QList<qint64> parts;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = part.toLongLong(&ok);
        parts.append(ok ? n : 0);
    }
    return parts;
}

const AppUpdateVersionEntry* latestEntry(const AppUpdateSnapshot& s) {
    if (!s.payload || s.payload->latest.version.isEmpty()) return nullptr;
    return &s.payload->latest;
}

}  // namespace

int compareAppVersion(const QString& versionA, qint64 buildA, const QString& versionB, qint64 buildB) {
    const QList<qint64> a = versionParts(versionA);
    const QList<qint64> b = versionParts(versionB);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        // The first differing part decides, as numbers: 1.10 is newer than 1.9, which a text
        // comparison would reverse.
        if (x != y) return x < y ? -1 : 1;
    }
    if (buildA != buildB) return buildA < buildB ? -1 : 1;
    return 0;
}

QString AppUpdateSnapshot::latestVersionLabel() const {
    const AppUpdateVersionEntry* latest = latestEntry(*this);
    if (!latest) return QStringLiteral("\u2014");
    if (latest->build < 1) return latest->version;
    return latest->version + QLatin1Char('+') + QString::number(latest->build);
}

bool AppUpdateSnapshot::updateAvailable() const {
    const AppUpdateVersionEntry* latest = latestEntry(*this);
    return latest && compareAppVersion(currentVersion, currentBuild, latest->version, latest->build) < 0;
}

bool AppUpdateSnapshot::shouldShowBanner(const QDateTime& now) const {
    if (!updateAvailable()) return false;
    // The payload is present here because updateAvailable was true. A snooze for 2.5.0 does not
    // hold back 2.6.0, but a higher build of 2.5.0 stays snoozed.
    if (snoozedVersion && *snoozedVersion != payload->latest.version) return true;
    if (!snoozedUntil) return true;
    // At the exact end of the snooze the banner is still hidden.
    return now > *snoozedUntil;
}
