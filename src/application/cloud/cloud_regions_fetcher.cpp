/*
 * Downloads a cloud region document and returns it as a JSON object, or throws. One call of fetch
 * handles one address and checks the reply in a fixed order: status, UTF-8, then JSON shape. The
 * errors thrown by these checks carry the address, added by regionsFailureAt. Moving on to another
 * address from buildDocumentUrls is up to the caller.
 */
#include "application/cloud/cloud_regions_fetcher.h"

#include "application/cloud/cloud_http_client.h"
#include "build_config.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"

#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

QString regionsFailureAt(const QString& message, const QUrl& url) {
    return message + QStringLiteral(", uri = ") + url.toString();
}

}  // namespace

QList<QUrl> CloudRegionsFetcher::buildDocumentUrls() {
    return {QUrl(QLatin1String(build_config::kCloudRegionsUrl1)), QUrl(QLatin1String(build_config::kCloudRegionsUrl2)),
            QUrl(QLatin1String(build_config::kCloudRegionsUrl3))};
}

QCoro::Task<Json> CloudRegionsFetcher::fetch(QUrl url) const {
    // A bare GET through the cloud transport: no headers of ours, its own
    // client, no redirects, no cookies or cache; the transport keeps the step
    // limits and the size cap.
    CloudHttpPolicy policy;
    // Only connect has a limit of its own; the single step limit fills the other three.
    policy.limits = {m_limits.connect, m_limits.step, m_limits.step, m_limits.step};
    policy.maxBodyBytes = m_limits.maxBodyBytes;
    CloudHttpRequest request;
    request.method = "GET";
    request.url = url;
    const CloudHttpReply reply = co_await CloudHttpClient(policy).send(std::move(request));

    // Redirects are not followed, so a 302 ends here as a failure too.
    if (reply.status < 200 || reply.status > 299)
        throw HttpException(
            regionsFailureAt(QStringLiteral("cloud regions bootstrap failed (HTTP %1)").arg(reply.status), url));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: converting its result to a QString does the work, so hasError() means
    // something only after this line. The parser below reads the raw bytes again.
    const QString decoded = decoder.decode(reply.body);
    if (decoder.hasError())
        throw FormatException(regionsFailureAt(QStringLiteral("cloud regions bootstrap is not valid UTF-8"), url));
    Json parsed = BoundedJson::parse(reply.body);
    if (parsed.is_discarded() || !parsed.is_object())
        throw FormatException(regionsFailureAt(QStringLiteral("cloud regions bootstrap is not an object"), url));
    co_return parsed;
}
