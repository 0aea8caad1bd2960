/*
 * Sends the builder's cloud requests and turns each reply into a JSON value. The post and get
 * methods only fill in a request; all of them go through send, which applies the client's limits
 * and rewords timeouts. The static helpers build the addresses and headers and turn a caught
 * exception into text for the user.
 */
#include "application/builder/builder_cloud_json.h"

#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_reply_map.h"
#include "core/errors/app_exception.h"

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

CloudHttpLimits BuilderCloudJson::defaultLimits() { return {10s, 20s, 20s, 20s}; }

BuilderCloudJson::BuilderCloudJson(CloudHttpLimits limits, TimerClock* clock)
    : m_client(CloudHttpPolicy{limits, true, CloudHttpPolicy::kDefaultMaxBodyBytes, clock}) {}

QCoro::Task<Json> BuilderCloudJson::send(CloudHttpRequest request) const {
    CloudHttpReply reply;
    try {
        reply = co_await m_client.send(std::move(request));
    } catch (const TimeoutException&) {
        // Whichever step ran over, the user is told the server did not
        // answer in time; the address adds nothing for them.
        throw AppException(CloudHttpClient::timeoutText());
    }
    co_return cloudReplyMap(reply.status, reply.body);
}

QCoro::Task<Json> BuilderCloudJson::postJson(QUrl url, Headers headers, Json body) const {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    // Only a top-level "password" key marks the request, as a login body has.
    request.carriesPassword = body.is_object() && body.contains("password");
    request.body = QByteArray::fromStdString(body.dump());
    co_return co_await send(std::move(request));
}

QCoro::Task<Json> BuilderCloudJson::postEncoded(QUrl url, Headers headers, QByteArray body) const {
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    // The body is sent exactly as given, so the caller's headers have to describe its encoding.
    request.body = std::move(body);
    co_return co_await send(std::move(request));
}

QCoro::Task<Json> BuilderCloudJson::getJson(QUrl url, Headers headers) const {
    CloudHttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers = std::move(headers);
    co_return co_await send(std::move(request));
}

// The base is normalized here, so callers may pass the address as configured.
QUrl BuilderCloudJson::apiUri(const QString& base, const QString& path) {
    return CloudConnectionConfig::apiUri(CloudConnectionConfig::normalizeBaseUrl(base), path);
}

BuilderCloudJson::Headers BuilderCloudJson::keyHeaders(const QString& apiKey) {
    return {{"X-API-KEY", apiKey.toUtf8()}};
}

BuilderCloudJson::Headers BuilderCloudJson::authHeaders(const QString& apiKey, const QString& token) {
    // A token "abc" is sent as "Bearer abc", next to the API key.
    return {{"X-API-KEY", apiKey.toUtf8()}, {"Authorization", "Bearer " + token.toUtf8()}};
}

// Rethrowing is the way to get the type back from an exception_ptr. AppException is tried first so
// that its own text is used; a null pointer gives an empty string.
QString BuilderCloudJson::failureText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
