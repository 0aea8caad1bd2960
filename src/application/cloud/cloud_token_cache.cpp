/*
 * Signs in to the cloud and reuses the token while it is young enough and the connection settings
 * give the same key. The request itself goes through a replaceable post function, by default one
 * built on the client given at construction.
 */
#include "application/cloud/cloud_token_cache.h"

using Json = nlohmann::ordered_json;

namespace {

// A free coroutine, so that the client it posts with lives in its frame.
QCoro::Task<std::optional<Json>> postTokenRequest(CloudHttpClient client, QUrl url, CloudTokenCache::Headers headers,
                                                  Json body) {
    co_return co_await client.postJson(std::move(url), std::move(headers), std::move(body));
}

}  // namespace

CloudTokenCache::CloudTokenCache(CloudHttpClient client, Clock clock)
    : m_post([client = std::move(client)](QUrl url, Headers headers, Json body) {
          // The client is copied into the coroutine's frame on each call, so a running request
          // doesn't depend on this lambda.
          return postTokenRequest(client, std::move(url), std::move(headers), std::move(body));
      }),
      m_clock(std::move(clock)) {}

QCoro::Task<std::optional<QString>> CloudTokenCache::ensureToken(CloudConnectionConfig config) {
    co_return co_await ensureToken(std::move(config), m_post);
}

QCoro::Task<std::optional<QString>> CloudTokenCache::ensureToken(CloudConnectionConfig config, Post post) {
    const QString key = config.signInKey();
    // Whole minutes count: 1199 seconds after sign-in give 19 and the token is reused, 1200 give
    // 20 and a new sign-in follows.
    if (!m_token.isEmpty() && m_tokenAt.isValid() && m_tokenKey == key &&
        m_tokenAt.secsTo(m_clock()) / 60 < kLifetimeMinutes) {
        // A copy: the task's promise moves from what it is given.
        const QString cached = m_token;
        co_return cached;
    }

    const Json body{{"email", config.email.toStdString()}, {"password", config.pass.toStdString()}};
    Headers headers;
    headers.append({QByteArrayLiteral("X-API-KEY"), config.apiKey.trimmed().toUtf8()});
    const QUrl url = CloudConnectionConfig::apiUri(config.url, QStringLiteral("auth/login"));
    const std::optional<Json> reply = co_await post(url, headers, body);
    if (!reply) co_return std::nullopt;
    const auto it = reply->find("token");
    QString token;
    // A token that is not text is taken in its JSON form, so the number 123 becomes "123".
    if (it != reply->end() && !it->is_null())
        token = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    if (token.isEmpty()) co_return std::nullopt;
    // Token, time and key change together, and only after a usable reply; the lifetime runs from
    // the reply, not from the request.
    m_token = token;
    m_tokenAt = m_clock();
    m_tokenKey = key;
    co_return token;
}

void CloudTokenCache::clear() {
    m_token.clear();
    m_tokenAt = QDateTime();
    m_tokenKey.clear();
}
