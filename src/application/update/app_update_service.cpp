/*
 * Decides when the update feed is fetched, tries its addresses in order and records the outcome in
 * the preference store. refreshIfDue answers from the store or hands over to refreshNow, which
 * writes only after a payload has arrived. Both start from loadSnapshot, so a snapshot combines
 * stored values with the installed version from the options. Because a fetch suspends the
 * coroutine, refreshNow works from copies in its own frame until it knows that the service still
 * exists.
 */
#include "application/update/app_update_service.h"

#include "application/update/local_iso_time.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

const QString kPayloadKey = QStringLiteral("app_update_payload_v1");
const QString kLastCheckKey = QStringLiteral("app_update_last_check_at_v1");
const QString kIntervalKey = QStringLiteral("app_update_interval_days_v1");
const QString kSnoozedUntilKey = QStringLiteral("app_update_snoozed_until_v1");
const QString kSnoozedVersionKey = QStringLiteral("app_update_snoozed_version_v1");
const QString kCloudApiUrlKey = QStringLiteral("cloud_api_url");

// Keeps a feed from asking for a check on every call or almost never: 0 becomes 1 and 90 becomes
// 30. Clamping before the narrowing to int also keeps huge values from overflowing.
int clampInterval(qint64 days) { return int(std::clamp<qint64>(days, 1, 30)); }

std::optional<QDateTime> storedTime(const PreferenceStore& prefs, const QString& key) {
    const auto text = prefs.getString(key);
    return text ? parseLocalIsoTime(*text) : std::nullopt;
}

}  // namespace

AppUpdateService::AppUpdateService(PreferenceStore& prefs, AppUpdateServiceOptions options)
    : m_prefs(prefs), m_options(std::move(options)) {
    // From here on the messages are never null, which refreshNow relies on when it uses them
    // without a test.
    if (!m_options.messages) m_options.messages = std::make_shared<AppUpdateMessages>();
}

// The one source of time for due checks, check stamps and snoozes, so a clock given in the options
// governs them all.
QDateTime AppUpdateService::now() const { return m_options.now ? m_options.now() : QDateTime::currentDateTime(); }

AppUpdateSnapshot AppUpdateService::loadSnapshot() const {
    AppUpdateSnapshot s;
    s.payload = AppUpdatePayload::fromCacheText(m_prefs.getString(kPayloadKey).value_or(QString()));
    // The separately stored interval counts only when the cached payload cannot be read; a
    // readable payload wins even if its own interval was just the default.
    s.effectiveIntervalDays =
        clampInterval(s.payload ? s.payload->checkIntervalDays : m_prefs.getInt(kIntervalKey).value_or(3));
    s.currentVersion = m_options.version.version.trimmed();
    bool ok = false;
    const qint64 build = m_options.version.buildNumber.trimmed().toLongLong(&ok);
    s.currentBuild = ok ? build : 0;
    s.lastCheckedAt = storedTime(m_prefs, kLastCheckKey);
    s.snoozedUntil = storedTime(m_prefs, kSnoozedUntilKey);
    if (const auto v = m_prefs.getString(kSnoozedVersionKey); v && !v->trimmed().isEmpty())
        s.snoozedVersion = v->trimmed();
    return s;
}

QCoro::Task<AppUpdateSnapshot> AppUpdateService::refreshIfDue() {
    AppUpdateSnapshot snapshot = loadSnapshot();
    // A last check in the future (the clock was set back) is due now, not
    // only once the clock has caught up with it.
    const QDateTime current = now();
    // With an interval of 3 days and a last check on 1 March at 10:00, the cache serves until 4
    // March 09:59:59 and a fetch starts from 10:00. The time is counted in elapsed seconds, so a
    // daylight saving change shifts the local hour.
    if (snapshot.lastCheckedAt && *snapshot.lastCheckedAt <= current &&
        current < snapshot.lastCheckedAt->addSecs(qint64(snapshot.effectiveIntervalDays) * 24 * 3600)) {
        co_return snapshot;
    }
    co_return co_await refreshNow();
}

QList<QUrl> AppUpdateService::feedUrls() const {
    return appUpdateFeedUrls(m_prefs.getString(kCloudApiUrlKey), m_options.feeds);
}

QCoro::Task<AppUpdateSnapshot> AppUpdateService::refreshNow() {
    AppUpdateSnapshot snapshot = loadSnapshot();
    const QList<QUrl> urls = feedUrls();
    // With at least one address the loop below runs, so it ends with a payload or a recorded
    // failure.
    if (urls.isEmpty()) throw StateError(m_options.messages->noFeedUrl());

    // The owner may destroy the service while a feed is read (the app
    // closing during a check): what the loop needs is kept in the frame, and
    // after each wait the check ends without storing anything once the
    // service is gone.
    const std::weak_ptr<const bool> alive = m_alive;
    const auto timeout = m_options.requestTimeout;
    const std::shared_ptr<const AppUpdateMessages> messages = m_options.messages;
    std::optional<AppUpdatePayload> payload;
    std::exception_ptr lastFailure;
    for (const QUrl& url : urls) {
        try {
            payload = co_await fetchAppUpdatePayload(url, timeout, messages);
        } catch (...) {
            // Any kind of exception only moves the loop to the next address; a later failure
            // replaces an earlier one.
            lastFailure = std::current_exception();
        }
        // Stands outside the try block so that the catch cannot mistake it for a failed address
        // and carry on. It must also come before any use of a member.
        if (alive.expired()) throw std::runtime_error("The update check ended with its service.");
        if (payload) break;
    }
    if (!payload) std::rethrow_exception(lastFailure);

    const int interval = clampInterval(payload->checkIntervalDays);
    // Taken after the download, so the interval runs from the end of the check. A failed check
    // leaves the old stamp, and the next refreshIfDue is as due as before.
    const QDateTime checkedAt = now();
    m_prefs.setString(kPayloadKey, payload->toCacheText());
    m_prefs.setString(kLastCheckKey, formatLocalIsoTime(checkedAt));
    m_prefs.setString(kIntervalKey, QString::number(interval));

    snapshot.payload = std::move(payload);
    snapshot.effectiveIntervalDays = interval;
    snapshot.lastCheckedAt = checkedAt;
    co_return snapshot;
}

// The length comes from the snapshot passed in, not from the store: an interval of 3 snoozes for
// 259200 seconds from now.
AppUpdateSnapshot AppUpdateService::dismissForCurrentPeriod(const AppUpdateSnapshot& snapshot) {
    const QDateTime until = now().addSecs(qint64(snapshot.effectiveIntervalDays) * 24 * 3600);
    m_prefs.setString(kSnoozedUntilKey, formatLocalIsoTime(until));
    AppUpdateSnapshot out = snapshot;
    out.snoozedUntil = until;
    if (snapshot.payload) {
        const QString latest = snapshot.payload->latest.version;
        if (!latest.isEmpty()) m_prefs.setString(kSnoozedVersionKey, latest);
        out.snoozedVersion = latest;
    }
    return out;
}
