#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

// The database gate's requests to the cloud API and its reading of replies
// and failures. Each request has a network client of its own: 10 s to
// connect, then its step limit for opening, the response head and the body.
// A step over its limit fails with the plain "Server response timeout".
class GateCloudRequests {
    Q_DECLARE_TR_FUNCTIONS(GateCloudRequests)

public:
    using Json = nlohmann::ordered_json;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The step limit of every request without one of its own.
    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};

    // POSTs `body` as JSON. The reply read as a map: an empty body gives
    // {"status"}, an object gets "status" (the HTTP code) when it has none,
    // any other JSON value gives {"status", "data"}; a body that is not
    // UTF-8 JSON fails with a FormatException.
    static QCoro::Task<Json> postJson(QUrl url, Headers headers, Json body,
                                      std::chrono::milliseconds timeout = kDefaultTimeout);
    // GETs with a 15 s step limit; a JSON object comes back as it is.
    static QCoro::Task<Json> getJson(QUrl url, Headers headers);

    static Headers keyHeader(const QString& apiKey);
    static Headers authHeaders(const QString& apiKey, const QString& token);

    // `status` as a number, also from a numeric text.
    static std::optional<qint64> status(const Json& reply);
    static bool ok(const Json& reply);

    // The user's text for a refusal of the server at a stage ("ping",
    // "login", "list").
    static QString friendlyCloudError(const Json& reply, const QString& stage);
    // A failure's text form without the leading "Exception:"; the generic
    // access text when nothing remains.
    static QString friendlyGateCloudError(const std::exception_ptr& error);
    // A failure as the page shows it: "Exception: " and the message for a
    // plain failure, the conventional form of the others.
    static QString textForm(const std::exception_ptr& error);

private:
    static QCoro::Task<Json> _send(QByteArray method, QUrl url, Headers headers, QByteArray body,
                                   std::chrono::milliseconds timeout, bool carriesPassword, bool addStatus);
};
