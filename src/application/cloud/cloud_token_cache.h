#pragma once

#include "application/cloud/cloud_connection_config.h"
#include "application/cloud/cloud_http_client.h"

#include <QDateTime>

#include <functional>
#include <optional>

// The sign-in token of one cloud client, kept for 20 minutes under the key
// of the four connection settings, so that a frequent poll does not sign in
// each time. The clock is a seam for tests.
class CloudTokenCache {
public:
    using Clock = std::function<QDateTime()>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // Posts the sign-in and gives the reply map, or none when the owner can
    // no longer send (it was closed).
    using Post =
        std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(QUrl, Headers, nlohmann::ordered_json)>;
    static constexpr qint64 kLifetimeMinutes = 20;

    explicit CloudTokenCache(CloudHttpClient client = CloudHttpClient(), Clock clock = &QDateTime::currentDateTime);

    // The cached token while it is younger than 20 whole minutes and the
    // settings are unchanged; otherwise signs in ("auth/login" with the API
    // key only). A reply without a token gives none and keeps the cache;
    // failures of the request go to the caller.
    QCoro::Task<std::optional<QString>> ensureToken(CloudConnectionConfig config);
    // The same, signing in through `post` (the owner's own requests).
    QCoro::Task<std::optional<QString>> ensureToken(CloudConnectionConfig config, Post post);
    // Forgets the token (the server refused it).
    void clear();

private:
    Post m_post;
    Clock m_clock;
    QString m_token;
    QDateTime m_tokenAt;
    QString m_tokenKey;
};
