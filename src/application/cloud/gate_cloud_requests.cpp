/*
 * Sends the database gate's cloud requests and turns replies and failures into values and texts
 * the gate can show. POST and GET share one sending path, which makes a client per request, reads
 * the reply as a map and raises an exception on a timeout or a body that is not JSON. A refusal by
 * the server is not raised: the caller finds it in the returned map and asks for its text by
 * stage. Nothing is kept between calls.
 */
#include "application/cloud/gate_cloud_requests.h"

#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/cloud/localized_cloud_schema_publish_messages.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"
#include "data/sqlite/error_text.h"

using namespace std::chrono_literals;

QCoro::Task<GateCloudRequests::Json> GateCloudRequests::postJson(QUrl url, Headers headers, Json body,
                                                                 std::chrono::milliseconds timeout) {
    // Judged by the top-level "password" field alone, so a password nested deeper in the body
    // would not set the flag.
    const bool password = body.is_object() && body.contains("password");
    co_return co_await _send("POST", std::move(url), std::move(headers), QByteArray::fromStdString(body.dump()),
                             timeout, password, true);
}

QCoro::Task<GateCloudRequests::Json> GateCloudRequests::getJson(QUrl url, Headers headers) {
    co_return co_await _send("GET", std::move(url), std::move(headers), QByteArray(), 15s, false, false);
}

QCoro::Task<GateCloudRequests::Json> GateCloudRequests::_send(QByteArray method, QUrl url, Headers headers,
                                                              QByteArray body, std::chrono::milliseconds timeout,
                                                              bool carriesPassword, bool addStatus) {
    CloudHttpPolicy policy;
    policy.limits = CloudHttpLimits{10s, timeout, timeout, timeout};
    const CloudHttpClient client(policy);
    CloudHttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.carriesPassword = carriesPassword;
    // A GET goes out without a body, so it names no content type.
    if (request.method == "GET") request.contentType.clear();
    CloudHttpReply reply;
    try {
        reply = co_await client.send(std::move(request));
    } catch (const TimeoutException&) {
        // The timeout becomes a plain AppException, so the gate shows it like its other failures.
        throw AppException(CloudHttpClient::timeoutText());
    }
    // Checks the UTF-8 and gives the map of any JSON value.
    Json map = cloudReplyMap(reply.status, reply.body);
    // The map can carry this error for two reasons: the body was not JSON, or the server itself
    // sent that error text. Parsing the body again tells them apart, and only the first is raised.
    if (map.is_object() && map.contains("error") && map["error"] == "invalid_json_response" &&
        !reply.body.trimmed().isEmpty()) {
        const Json parsed = BoundedJson::parse(reply.body);
        if (parsed.is_discarded()) throw FormatException(QStringLiteral("Unexpected reply: not JSON"));
    }
    // A GET gives an object just as the server sent it, without an added status. An empty body or
    // another JSON value, such as an array, still comes back as the map.
    if (!addStatus && !reply.body.trimmed().isEmpty()) {
        const Json parsed = BoundedJson::parse(reply.body);
        if (parsed.is_object()) co_return parsed;
    }
    co_return map;
}

GateCloudRequests::Headers GateCloudRequests::keyHeader(const QString& apiKey) {
    return {{"X-API-KEY", apiKey.toUtf8()}};
}

GateCloudRequests::Headers GateCloudRequests::authHeaders(const QString& apiKey, const QString& token) {
    return {{"X-API-KEY", apiKey.toUtf8()}, {"Authorization", "Bearer " + token.toUtf8()}};
}

std::optional<qint64> GateCloudRequests::status(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find("status");
    if (it == reply.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_unsigned()) return qint64(it->get<quint64>());
    // Fractions are cut off, here and for numeric text: 200.9 and "200.9" both give 200. Text that
    // is no number gives none.
    if (it->is_number_float()) return qint64(it->get<double>());
    bool parsed = false;
    const double value = CloudSyncJson::textAt(reply, "status").trimmed().toDouble(&parsed);
    return parsed ? std::optional<qint64>(qint64(value)) : std::nullopt;
}

bool GateCloudRequests::ok(const Json& reply) {
    if (!reply.is_object()) return false;
    const auto it = reply.find("ok");
    // Only the JSON value true counts; 1, "true" or a missing field mean not ok.
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

QString GateCloudRequests::friendlyCloudError(const Json& reply, const QString& stage) {
    const LocalizedCloudSchemaPublishMessages texts;
    const std::optional<qint64> code401 = status(reply);
    const QString code = CloudSyncJson::textAt(reply, "code").trimmed().toLower();
    const QString error = CloudSyncJson::textAt(reply, "error").trimmed();
    const QString lowered = error.toLower();
    // The order decides which text wins. The storage limit comes before everything else, and a 401
    // at login reads as wrong credentials even if the error says "unauthorized" or "missing
    // token". Comparisons ignore case, but an unknown error is shown with the server's own
    // capitals.
    if (code == QLatin1String("cloud_storage_limit_reached")) return texts.storageLimit();
    if (lowered == QLatin1String("invalid credentials")) return texts.invalidCredentials();
    if (code401 == 401 && stage == QLatin1String("login")) return texts.invalidCredentials();
    if (lowered == QLatin1String("email and password required")) return texts.emailPasswordRequired();
    // At the ping stage this points to the API key; at a later stage it points to the sign-in
    // settings.
    if (lowered == QLatin1String("unauthorized"))
        return stage == QLatin1String("ping") ? texts.invalidApiKey() : texts.authSettings();
    if (lowered == QLatin1String("missing token") || lowered == QLatin1String("invalid token"))
        return texts.authRetry();
    return error.isEmpty() ? texts.unknownCloudError() : error;
}

QString GateCloudRequests::textForm(const std::exception_ptr& error) {
    // Rethrowing a null exception pointer is undefined, so no error gives an empty text.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return errorText(error);
    }
}

QString GateCloudRequests::friendlyGateCloudError(const std::exception_ptr& error) {
    const QString t = textForm(error).trimmed();
    // 10 is the length of "Exception:", so "Exception: no route" gives "no route". Only one such
    // prefix is removed.
    if (t.startsWith(QLatin1String("Exception:"))) return t.mid(10).trimmed();
    if (!t.isEmpty()) return t;
    return tr("Cloud access error. Check connection settings.");
}
