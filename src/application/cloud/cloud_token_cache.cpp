#include "application/cloud/cloud_token_cache.h"

using Json = nlohmann::ordered_json;

QCoro::Task<std::optional<QString>> CloudTokenCache::ensureToken(CloudConnectionConfig config) {
    const QString key = config.signInKey();
    if (!m_token.isEmpty() && m_tokenAt.isValid() && m_tokenKey == key &&
        m_tokenAt.secsTo(m_clock()) / 60 < kLifetimeMinutes) {
        // A copy: the task's promise moves from what it is given.
        const QString cached = m_token;
        co_return cached;
    }

    const Json body{{"email", config.email.toStdString()}, {"password", config.pass.toStdString()}};
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("X-API-KEY"), config.apiKey.trimmed().toUtf8()});
    const QUrl url = CloudConnectionConfig::apiUri(config.url, QStringLiteral("auth/login"));
    const Json reply = co_await m_client.postJson(url, headers, body);
    const auto it = reply.find("token");
    QString token;
    if (it != reply.end() && !it->is_null())
        token = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    if (token.isEmpty()) co_return std::nullopt;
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
