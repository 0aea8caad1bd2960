#pragma once

#include "application/cloud/cloud_http_client.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <exception>

// The JSON requests of the builder page (cloud edit mode and template
// publishing), over the shared transport: a fresh client per request,
// closed on every path, credentials never sent in clear to another host.
//
// Each request has limits (by default those of the structure publisher: 10 s
// to connect, 20 s for each later step), so a server that never answers
// ends the request with "Server response timeout" (a plain failure, with no
// address) instead of holding the
// page's controls for ever. The reply is read as the cloud reply map
// (cloudReplyMap) whatever its HTTP status; callers decide by `ok`,
// `error` and `status` only. Transport failures pass on.
class BuilderCloudJson {
    Q_DECLARE_TR_FUNCTIONS(BuilderCloudJson)

public:
    using Json = nlohmann::ordered_json;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static CloudHttpLimits defaultLimits();

    // The limits run on `clock`; the process clock when null.
    explicit BuilderCloudJson(CloudHttpLimits limits = defaultLimits(), TimerClock* clock = nullptr);

    QCoro::Task<Json> postJson(QUrl url, Headers headers, Json body) const;
    QCoro::Task<Json> getJson(QUrl url, Headers headers) const;
    // POSTs a JSON text encoded already (a large body made off the UI
    // thread).
    QCoro::Task<Json> postEncoded(QUrl url, Headers headers, QByteArray body) const;

    // The normalised base + "/" + the path without its leading "/".
    static QUrl apiUri(const QString& base, const QString& path);

    // The key header alone, and the key with the Bearer token.
    static Headers keyHeaders(const QString& apiKey);
    static Headers authHeaders(const QString& apiKey, const QString& token);

    // A failure in its full text form ("Exception: ..." for a plain one,
    // "TimeoutException: ..." and so on), as the builder shows it.
    static QString failureText(const std::exception_ptr& error);

private:
    QCoro::Task<Json> send(CloudHttpRequest request) const;

    CloudHttpClient m_client;
};
