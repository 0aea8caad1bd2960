#include "application/cloud/cloud_http_client.h"

#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_network_exception.h"
#include "application/cloud/cloud_reply_map.h"
#include "core/async/event_loop_turn.h"
#include "core/async/timer_clock.h"
#include "core/errors/app_exception.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using Json = nlohmann::ordered_json;

namespace {

enum class CloudHttpStep { connect, open, responseHead, body };

QString cloudHttpStepName(CloudHttpStep step) {
    switch (step) {
    case CloudHttpStep::connect: return QStringLiteral("Connection timeout");
    case CloudHttpStep::open: return QStringLiteral("Request upload timeout");
    case CloudHttpStep::responseHead: return QStringLiteral("Response timeout");
    case CloudHttpStep::body: return QStringLiteral("Response body timeout");
    }
    return {};
}

QString cloudHttpFailureAt(const QString& message, const QUrl& url) {
    return message + QStringLiteral(", uri = ") + url.toString(QUrl::RemoveUserInfo);
}

bool cloudHttpHasHeader(const CloudHttpRequest& request, const char* name) {
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Errors below the HTTP layer (connection, proxy, TLS, protocol): the
// exchange failed. The content and server errors only restate an HTTP
// status, which is an answer.
bool cloudHttpIsTransportError(QNetworkReply::NetworkError error) {
    // Qt reports a 400 answer as this protocol error; it is an answer like
    // every other status.
    if (error == QNetworkReply::ProtocolInvalidOperationError) return false;
    const int code = int(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}

// Leaves the cancel groups on every way out of a request.
class CloudHttpGroupMembership {
public:
    CloudHttpGroupMembership(const QList<std::shared_ptr<CloudHttpCancelGroup>>& groups, QNetworkReply* reply)
        : m_groups(groups), m_reply(reply) {
        for (const auto& group : m_groups)
            if (group) group->add(m_reply);
    }
    ~CloudHttpGroupMembership() {
        for (const auto& group : m_groups)
            if (group) group->remove(m_reply);
    }
    CloudHttpGroupMembership(const CloudHttpGroupMembership&) = delete;
    CloudHttpGroupMembership& operator=(const CloudHttpGroupMembership&) = delete;

private:
    QList<std::shared_ptr<CloudHttpCancelGroup>> m_groups;
    QNetworkReply* m_reply;
};

}  // namespace

std::chrono::milliseconds CloudHttpLimits::responseHeadFor(qint64 uploadBytes) const {
    constexpr qint64 kMiB = 1024 * 1024;
    if (uploadBytes <= 0 || responseHeadPerMiB.count() <= 0) return responseHead;
    return responseHead + responseHeadPerMiB * ((uploadBytes + kMiB - 1) / kMiB);
}

bool CloudHttpClient::sendsCredentialsInClear(const CloudHttpRequest& request) {
    const bool credentials = request.carriesPassword || cloudHttpHasHeader(request, "X-API-KEY") ||
                             cloudHttpHasHeader(request, "Authorization");
    if (!credentials) return false;
    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) return false;
    const QString host = request.url.host().toLower();
    const bool loopback =
        host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
    return !loopback;
}

QCoro::Task<CloudHttpReply> CloudHttpClient::send(CloudHttpRequest request) const {
    if (sendsCredentialsInClear(request)) throw AppException(insecureAddressText());

    const CloudHttpPolicy policy = m_policy;
    const QUrl url = request.url;
    QNetworkAccessManager client;
    client.setAutoDeleteReplies(false);
    QNetworkRequest netRequest(url);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    netRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    netRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The step limits follow the HTTP/1 progress signals (request sent,
    // upload progress), which HTTP/2 streams do not give reliably.
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    bool hasContentType = false;
    for (const auto& [key, value] : request.headers) {
        netRequest.setRawHeader(key, value);
        if (key.compare("content-type", Qt::CaseInsensitive) == 0) hasContentType = true;
    }
    const bool fromDevice = request.bodyDevice != nullptr;
    const bool withBody = fromDevice || !request.body.isEmpty() || request.method != "GET";
    if (withBody && !hasContentType) netRequest.setRawHeader("content-type", request.contentType);
    if (fromDevice) {
        // With its length given and buffering refused, the body is read
        // from the device piece by piece as the socket takes it, never
        // gathered whole.
        netRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyDeviceSize);
        netRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }

    // Declared after the client, so it is released first on every path.
    std::unique_ptr<QNetworkReply> reply(
        fromDevice ? client.sendCustomRequest(netRequest, request.method, request.bodyDevice.get())
        : withBody ? client.sendCustomRequest(netRequest, request.method, request.body)
                   : client.get(netRequest));
    const qint64 uploadSize = fromDevice ? request.bodyDeviceSize : withBody ? request.body.size() : 0;
    request.body = QByteArray();
    QNetworkReply* const r = reply.get();
    const CloudHttpGroupMembership membership(request.cancelGroups, r);

    TimerClock& clock = policy.clock ? *policy.clock : TimerClock::system();
    // The running step's limit; dropping the handle stops it. The reply's
    // handlers are connected with `steps` as their context, so none runs
    // once this frame is gone.
    std::unique_ptr<ClockTimer> stepTimer;
    QObject steps;
    CloudHttpStep step = CloudHttpStep::connect;
    bool timedOut = false;
    bool tooLarge = false;
    CloudHttpReply out;
    const auto sink = request.bodySink;
    // A sink may take its time with each piece: the network thread then
    // stops reading instead of buffering the rest of the reply in memory.
    if (sink) r->setReadBufferSize(1024 * 1024);

    // An abort finishes the reply, and finishing resumes this coroutine at
    // once; aborting from inside a signal of the reply would destroy the
    // frame under the running handler, so the abort waits for the event
    // loop.
    bool stopping = false;
    bool answerLateTold = false;
    const auto answerLate = request.answerLate;
    const auto abortLater = [&] {
        if (stopping) return;
        stopping = true;
        stepTimer.reset();
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Named so that the slow answer's wait can start the step again.
    std::function<void(CloudHttpStep, std::chrono::milliseconds)> enter;
    enter = [&](CloudHttpStep next, std::chrono::milliseconds limit) {
        if (stopping) return;
        step = next;
        stepTimer = clock.singleShot(limit, [&] {
            // A slow server that keeps the connection open gets the longer
            // wait once; the request says so to its caller.
            if (step == CloudHttpStep::responseHead && !answerLateTold && policy.limits.slowAnswerWait.count() > 0) {
                answerLateTold = true;
                if (answerLate) answerLate();
                enter(CloudHttpStep::responseHead, policy.limits.slowAnswerWait);
                return;
            }
            timedOut = true;
            abortLater();
        });
    };
    const auto take = [&] {
        const QByteArray piece = r->readAll();
        if (piece.isEmpty() || stopping) return;
        out.bodyBytes += piece.size();
        if (out.bodyBytes > policy.maxBodyBytes) {
            tooLarge = true;
            abortLater();
            return;
        }
        if (sink)
            sink(piece);
        else
            out.body += piece;
    };

    const std::chrono::milliseconds answerWait = policy.limits.responseHeadFor(uploadSize);
    const auto uploadProgress = request.uploadProgress;
    const auto downloadProgress = request.downloadProgress;
    // The body's length is ours: Qt reports a body read from a device as
    // (sent, sent) after every chunk, so its `total` cannot tell that the
    // last byte went out. Judged by Qt's, the whole upload ran under the
    // answer limit.
    QObject::connect(r, &QNetworkReply::uploadProgress, &steps, [&, uploadProgress](qint64 sent, qint64 total) {
        const qint64 whole = uploadSize > 0 ? uploadSize : total;
        if (uploadProgress && sent > 0 && !stopping) uploadProgress(sent, whole);
        if (sent <= 0 || step == CloudHttpStep::responseHead || step == CloudHttpStep::body) return;
        if (whole > 0 && sent >= whole)
            enter(CloudHttpStep::responseHead, answerWait);
        else
            enter(CloudHttpStep::open, policy.limits.open);
    });
    // "Request sent" comes once the head is out, before the body: with a
    // body, the upload progress tells when the last byte went out.
    QObject::connect(r, &QNetworkReply::requestSent, &steps, [&] {
        if (step != CloudHttpStep::connect) return;
        if (uploadSize > 0)
            enter(CloudHttpStep::open, policy.limits.open);
        else
            enter(CloudHttpStep::responseHead, answerWait);
    });
    if (downloadProgress)
        QObject::connect(r, &QNetworkReply::downloadProgress, &steps, [&, downloadProgress](qint64 got, qint64 total) {
            if (got > 0 && !stopping) downloadProgress(got, std::max<qint64>(total, 0));
        });
    QObject::connect(r, &QNetworkReply::metaDataChanged, &steps, [&] {
        const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > policy.maxBodyBytes) {
            tooLarge = true;
            abortLater();
            return;
        }
        enter(CloudHttpStep::body, policy.limits.body);
    });
    QObject::connect(r, &QNetworkReply::readyRead, &steps, [&] {
        take();
        enter(CloudHttpStep::body, policy.limits.body);
    });
    enter(CloudHttpStep::connect, policy.limits.connect);
    if (!r->isFinished()) {
        co_await r;
        stepTimer.reset();
        // The reply resumes this coroutine from its finished signal, which
        // an abort (a time-out, a cancel group) emits from inside abort();
        // Qt goes on writing to the reply and emitting its signals after
        // that. Everything from here on may delete the reply and the client
        // (this frame ends, the caller's code runs, a modal box opens): it
        // runs from the event loop, once that call has returned.
        co_await EventLoopTurn();
    }
    stepTimer.reset();

    if (timedOut)
        throw TimeoutException(
            cloudHttpFailureAt(policy.serverTimeoutText ? timeoutText() : cloudHttpStepName(step), url));
    if (tooLarge) throw HttpException(cloudHttpFailureAt(tooLargeText(), url));
    const QNetworkReply::NetworkError error = r->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw HttpException(cloudHttpFailureAt(QStringLiteral("Request cancelled"), url));
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || cloudHttpIsTransportError(error))
        throw CloudNetworkException(error, cloudHttpFailureAt(r->errorString(), url));
    if (!stopping) take();
    if (tooLarge) throw HttpException(cloudHttpFailureAt(tooLargeText(), url));
    out.status = status.toInt();
    out.headers = r->rawHeaderPairs();
    co_return out;
}

QCoro::Task<Json> CloudHttpClient::postJson(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, Json body,
                                            QList<std::shared_ptr<CloudHttpCancelGroup>> cancelGroups) const {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = QByteArray::fromStdString(body.dump());
    request.carriesPassword = body.is_object() && body.contains("password");
    request.cancelGroups = std::move(cancelGroups);
    const CloudHttpReply reply = co_await send(std::move(request));
    co_return cloudReplyMap(reply.status, reply.body);
}
