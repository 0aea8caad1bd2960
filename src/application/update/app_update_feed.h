#pragma once

#include "application/update/app_update_payload.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// Where the update feed is published: the two built-in feed addresses and
// the vendor hosts whose API addresses map onto them.
struct AppUpdateFeedConfig {
    QUrl euFeedUrl;
    QUrl ruFeedUrl;
    QStringList euHosts;  // lower case, without "www."
    QStringList ruHosts;

    // The vendor's hosts and feed addresses of this build.
    static AppUpdateFeedConfig fromBuild();
};

// The feed address derived from a configured cloud API address: a vendor
// host gives its region's built-in feed; any other address keeps scheme,
// host and port and replaces a last path segment "api" with
// "files/appcast.json". None when the address is blank or unusable.
std::optional<QUrl> appUpdateFeedUrlFromApi(const std::optional<QString>& apiUrl, const AppUpdateFeedConfig& config);

// The feed addresses to try, in order, without duplicates: the one derived
// from the configured API address, then the EU and RU built-in ones.
QList<QUrl> appUpdateFeedUrls(const std::optional<QString>& apiUrl, const AppUpdateFeedConfig& config);

// The user-visible failure texts of the update check (English defaults).
class AppUpdateMessages {
public:
    virtual ~AppUpdateMessages() = default;
    virtual QString noFeedUrl() const { return QStringLiteral("No appcast URL configured"); }
    virtual QString httpStatus(int status) const { return QStringLiteral("Appcast HTTP %1").arg(status); }
    virtual QString notJsonObject() const { return QStringLiteral("Appcast must be a JSON object"); }
    virtual QString invalidJson() const { return QStringLiteral("Appcast is not valid JSON"); }
    virtual QString invalidUtf8() const { return QStringLiteral("Appcast is not valid UTF-8"); }
    virtual QString timedOut() const { return QStringLiteral("Appcast request timed out"); }
};

// The largest feed body read; a longer one fails as "Server response too
// large".
inline constexpr qint64 kAppUpdateFeedMaxBytes = 2 * 1024 * 1024;

// One attempt at one address: GET with "accept: application/json" through
// the cloud transport (CloudHttpClient: a client of its own closed on every
// path, redirects never followed, the body capped at kAppUpdateFeedMaxBytes,
// each step limited by the time-out). Fails with HttpException (network
// failure, a body over the cap, status outside 2xx, a redirect included),
// TimeoutException (a step over the time-out) or FormatException (malformed
// UTF-8, invalid JSON or nested deeper than BoundedJson allows, not an
// object); every message names the address.
QCoro::Task<AppUpdatePayload> fetchAppUpdatePayload(QUrl url, std::chrono::milliseconds timeout,
                                                    std::shared_ptr<const AppUpdateMessages> messages);
