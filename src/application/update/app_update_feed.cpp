/*
 * Finds where the update feed may be and downloads it. The candidate list starts with the address
 * derived from the configured cloud API, followed by the vendor's EU and RU feeds. The fetch
 * handles one address per call and turns a bad status, bad text or a reply that is not an object
 * into an exception naming that address; trying the next candidate is left to the caller.
 */
#include "application/update/app_update_feed.h"

#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_http_client.h"
#include "build_config.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"

#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

const QString kFeedPath = QStringLiteral("/brelloquin/files/appcast.json");

QUrl feedUrlOn(const char* host) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QLatin1String(host));
    url.setPath(kFeedPath);
    return url;
}

QString withAddress(const QString& message, const QUrl& url) {
    return message + QStringLiteral(", uri = ") + url.toString();
}

}  // namespace

AppUpdateFeedConfig AppUpdateFeedConfig::fromBuild() {
    // Lower-cased because the lookup compares these entries with a lower-cased host.
    const auto host = [](const char* h) { return QString::fromLatin1(h).toLower(); };
    return {feedUrlOn(build_config::kVendorEuHost),
            feedUrlOn(build_config::kVendorRuHost),
            {host(build_config::kVendorEuHost)},
            {host(build_config::kVendorRuHost), host(build_config::kVendorRuHost2)}};
}

// A known vendor host maps to its fixed feed; any other host is expected to serve the feed beside
// its API. Blank or unusable addresses give none.
std::optional<QUrl> appUpdateFeedUrlFromApi(const std::optional<QString>& apiUrl, const AppUpdateFeedConfig& config) {
    const QString normalized = normalizeCloudApiUrl(apiUrl);
    if (normalized.isEmpty()) return std::nullopt;
    const QUrl url(normalized, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;

    QString host = url.host().toLower();
    // The prefix is removed only for the comparison; a derived feed address keeps the host as
    // configured.
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    if (config.euHosts.contains(host)) return config.euFeedUrl;
    if (config.ruHosts.contains(host)) return config.ruFeedUrl;

    QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only a final "api" segment is replaced: "/app/api" gives "/app/files/appcast.json", while
    // "/app" gives the same path because nothing is removed.
    if (!segments.isEmpty() && segments.last() == QLatin1String("api")) segments.removeLast();
    segments << QStringLiteral("files") << QStringLiteral("appcast.json");
    // Starting from a copy keeps the scheme, host and port of the configured server.
    QUrl feed = url;
    feed.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')));
    return feed;
}

QList<QUrl> appUpdateFeedUrls(const std::optional<QString>& apiUrl, const AppUpdateFeedConfig& config) {
    QList<QUrl> out;
    const auto add = [&](const QUrl& url) {
        // When the API is on a vendor host, the derived address equals one of the fixed feeds and
        // is listed once, in first place.
        if (url.isValid() && !url.isEmpty() && !out.contains(url)) out.append(url);
    };
    if (const auto derived = appUpdateFeedUrlFromApi(apiUrl, config)) add(*derived);
    add(config.euFeedUrl);
    add(config.ruFeedUrl);
    return out;
}

// The parameters are taken by value because the coroutine uses them after it has been suspended,
// when a caller's references might be gone.
QCoro::Task<AppUpdatePayload> fetchAppUpdatePayload(QUrl url, std::chrono::milliseconds timeout,
                                                    std::shared_ptr<const AppUpdateMessages> messages) {
    // Through the cloud transport, like every other request: a client of its
    // own, no redirects, no cookies or cache, the size cap, and the rule on
    // credentials sent in clear (the feed request carries none).
    CloudHttpPolicy policy;
    policy.limits = CloudHttpLimits::uniform(timeout);
    policy.maxBodyBytes = kAppUpdateFeedMaxBytes;
    CloudHttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = {{"accept", "application/json"}};
    request.contentType.clear();
    CloudHttpReply reply;
    try {
        reply = co_await CloudHttpClient(policy).send(std::move(request));
    } catch (const TimeoutException&) {
        throw TimeoutException(withAddress(messages->timedOut(), url));
    }
    // As redirects are not followed, a 302 fails here like a 404 does.
    if (reply.status < 200 || reply.status > 299)
        throw HttpException(withAddress(messages->httpStatus(reply.status), url));

    const QByteArray& body = reply.body;
    // Checking the encoding before parsing lets bad bytes be reported as invalid UTF-8 instead of
    // as broken JSON.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) throw FormatException(withAddress(messages->invalidUtf8(), url));

    const Json parsed = BoundedJson::parse(body);
    // The parser signals failure with a discarded value, so this must be tested before the kind of
    // the value.
    if (parsed.is_discarded()) throw FormatException(withAddress(messages->invalidJson(), url));
    if (!parsed.is_object()) throw FormatException(withAddress(messages->notJsonObject(), url));
    co_return AppUpdatePayload::fromJson(parsed);
}
