#include "application/cloud/cloud_regions_fetcher.h"

#include "build_config.h"
#include "core/errors/app_exception.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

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
    const Limits limits = m_limits;
    QNetworkAccessManager client;
    client.setAutoDeleteReplies(false);
    QNetworkRequest request(url);
    // The document is fetched bare: no headers of ours, no cookies, no cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Declared after the client, so they are released first on every path.
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    QTimer stepTimer;
    stepTimer.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;

    QNetworkReply* const r = reply.get();
    QObject::connect(&stepTimer, &QTimer::timeout, r, [&] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::requestSent, &stepTimer, [&] { stepTimer.start(limits.step); });
    QObject::connect(r, &QNetworkReply::metaDataChanged, &stepTimer, [&] {
        const qint64 announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > limits.maxBodyBytes) {
            tooLarge = true;
            r->abort();
            return;
        }
        stepTimer.start(limits.step);
    });
    QObject::connect(r, &QNetworkReply::readyRead, &stepTimer, [&] {
        body += r->readAll();
        if (body.size() > limits.maxBodyBytes) {
            tooLarge = true;
            r->abort();
        }
    });
    stepTimer.start(limits.connect);
    if (!r->isFinished()) co_await r;
    stepTimer.stop();

    if (timedOut) throw TimeoutException(regionsFailureAt(QStringLiteral("Server response timeout"), url));
    if (tooLarge) throw FormatException(regionsFailureAt(QStringLiteral("cloud regions bootstrap is too large"), url));
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw HttpException(regionsFailureAt(r->errorString(), url));
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw HttpException(
            regionsFailureAt(QStringLiteral("cloud regions bootstrap failed (HTTP %1)").arg(code), url));
    if (r->error() != QNetworkReply::NoError) throw HttpException(regionsFailureAt(r->errorString(), url));

    body += r->readAll();
    if (body.size() > limits.maxBodyBytes)
        throw FormatException(regionsFailureAt(QStringLiteral("cloud regions bootstrap is too large"), url));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(body);
    if (decoder.hasError())
        throw FormatException(regionsFailureAt(QStringLiteral("cloud regions bootstrap is not valid UTF-8"), url));
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw FormatException(regionsFailureAt(QStringLiteral("cloud regions bootstrap is not an object"), url));
    co_return parsed;
}
