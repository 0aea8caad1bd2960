#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class CloudHttpCancelGroup;
class TimerClock;

// The four step limits of a cloud request. `connect` runs until the request
// starts going out; `open` is the longest pause while the request body goes
// out; `responseHead` starts once the whole request is sent and runs until
// the status line and headers are in; `body` is the longest pause between two
// pieces of the reply body. Upload and body limits count silence, never the
// whole duration, so a large transfer on a slow link is not cut off.
struct CloudHttpLimits {
    std::chrono::milliseconds connect{20000};
    std::chrono::milliseconds open{20000};
    std::chrono::milliseconds responseHead{60000};
    std::chrono::milliseconds body{60000};
    // Added to `responseHead` for every MiB of the request body: a server
    // takes longer over a larger upload before it answers.
    std::chrono::milliseconds responseHeadPerMiB{0};
    // When above 0, a request whose answer has not begun within its
    // response head limit, while its connection stays open, is not given
    // up: the server is known to be slow from then on, the request's
    // `answerLate` is told, and the answer is awaited up to this much
    // longer. Made for transfers the user watches and can cancel.
    std::chrono::milliseconds slowAnswerWait{0};

    // The same limit for all four steps.
    static CloudHttpLimits uniform(std::chrono::milliseconds limit) { return {limit, limit, limit, limit}; }
    // The response head limit of a request whose body has this many bytes.
    std::chrono::milliseconds responseHeadFor(qint64 uploadBytes) const;
};

// How one caller talks to the cloud: its limits, its time-out text and the
// largest reply body it accepts.
struct CloudHttpPolicy {
    static constexpr qint64 kDefaultMaxBodyBytes = 16 * 1024 * 1024;

    CloudHttpLimits limits;
    // The time-out failure reads "Server response timeout" (translated);
    // otherwise it names the step that ran over.
    bool serverTimeoutText = true;
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    // The clock the step limits run on; the process clock when null.
    TimerClock* clock = nullptr;
};

struct CloudHttpRequest {
    QByteArray method = "POST";
    QUrl url;
    // Sent in this order; `content-type` is set after them when a body is
    // given and the caller set none.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A body read from a device while it goes out, in place of `body`, for
    // bodies too large to hold: exactly `bodyDeviceSize` bytes are read and
    // sent with that Content-Length. The device is read on the calling
    // thread and must stay open until the request ends.
    std::shared_ptr<QIODevice> bodyDevice;
    qint64 bodyDeviceSize = 0;
    QByteArray contentType = "application/json; charset=utf-8";
    // The body holds a password (a sign-in): like a key header, it never
    // goes to a remote address in clear.
    bool carriesPassword = false;
    // When set, the reply body is handed here piece by piece as it arrives
    // and is not kept in the reply.
    std::function<void(const QByteArray&)> bodySink;
    // Groups the request belongs to while it runs (see CloudHttpCancelGroup).
    QList<std::shared_ptr<CloudHttpCancelGroup>> cancelGroups;
    // Told the bytes moved so far and the whole (0 while unknown), on the
    // calling thread, as the request body goes out and as the reply body
    // comes in.
    std::function<void(qint64 done, qint64 total)> uploadProgress;
    std::function<void(qint64 done, qint64 total)> downloadProgress;
    // Told once, on the calling thread, when the answer is late and the
    // request goes on waiting for it (CloudHttpLimits::slowAnswerWait).
    std::function<void()> answerLate;
};

struct CloudHttpReply {
    int status = 0;
    QByteArray body;  // empty when a sink took it
    qint64 bodyBytes = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The one HTTP transport of the cloud clients. Each request gets a network
// client of its own, closed on every way out; redirects are never followed
// (a 3xx is returned as an answer) and TLS errors fail the request.
//
// Failures: a request carrying credentials to a non-loopback http address is
// refused before anything is sent (AppException, "The API address must
// start with https://."); a step over its limit is a TimeoutException; a body
// over the cap fails with "Server response too large"; network and TLS
// failures are CloudNetworkExceptions (HttpExceptions that keep the network
// error) and cancellation an HttpException. Any HTTP status is an answer.
class CloudHttpClient {
    Q_DECLARE_TR_FUNCTIONS(CloudHttpClient)

public:
    explicit CloudHttpClient(CloudHttpPolicy policy = {}) : m_policy(std::move(policy)) {}

    const CloudHttpPolicy& policy() const { return m_policy; }

    QCoro::Task<CloudHttpReply> send(CloudHttpRequest request) const;

    // POSTs a JSON body and reads the answer as the cloud reply map
    // (cloudReplyMap).
    QCoro::Task<nlohmann::ordered_json> postJson(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                                                 nlohmann::ordered_json body,
                                                 QList<std::shared_ptr<CloudHttpCancelGroup>> cancelGroups = {}) const;

    // Whether the request would send credentials in clear to another host.
    static bool sendsCredentialsInClear(const CloudHttpRequest& request);

    static QString insecureAddressText() { return tr("The API address must start with https://."); }
    static QString timeoutText() { return tr("Server response timeout"); }
    static QString tooLargeText() { return tr("Server response too large"); }

private:
    CloudHttpPolicy m_policy;
};
