#pragma once

#include "support/cloud/fake_cloud_json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

// A plain client for tests of the loopback cloud server: one request at a
// time on QNetworkAccessManager, waited for in a local event loop.
class FakeCloudTestClient {
public:
    struct Response {
        int status = 0;  // 0 when no HTTP answer came
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        FakeCloudJson json() const {
            FakeCloudJson parsed = FakeCloudJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
            return parsed.is_discarded() ? FakeCloudJson() : parsed;
        }
    };

    explicit FakeCloudTestClient(QString apiKey = {}) : m_apiKey(std::move(apiKey)) {}

    void setToken(const QString& token) { m_token = token; }
    // Bounds each request, so a held answer cannot stall a test.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    Response get(const QUrl& url);
    Response post(const QUrl& url, const FakeCloudJson& body);

private:
    Response run(QNetworkReply* reply);

    QNetworkAccessManager m_client;
    QString m_apiKey;
    QString m_token;
    int m_timeoutMs = 10'000;
};
