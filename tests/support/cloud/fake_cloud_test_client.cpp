/*
 * Sends one GET or POST and blocks the caller until the reply has ended, by finish, error or
 * timeout. Both methods build their request in the same helper and pass the running reply to
 * run(), which turns it into a plain status, error and body.
 */
#include "support/cloud/fake_cloud_test_client.h"

#include <QEventLoop>
#include <QNetworkRequest>

#include <memory>

namespace {

// An empty key or token leaves its header out altogether instead of sending it blank.
QNetworkRequest fakeCloudClientRequest(const QUrl& url, const QString& apiKey, const QString& token, int timeoutMs) {
    QNetworkRequest request(url);
    if (!apiKey.isEmpty()) request.setRawHeader("X-API-KEY", apiKey.toUtf8());
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setTransferTimeout(timeoutMs);
    return request;
}

}  // namespace

FakeCloudTestClient::Response FakeCloudTestClient::get(const QUrl& url) {
    return run(m_client.get(fakeCloudClientRequest(url, m_apiKey, m_token, m_timeoutMs)));
}

FakeCloudTestClient::Response FakeCloudTestClient::post(const QUrl& url, const FakeCloudJson& body) {
    QNetworkRequest request = fakeCloudClientRequest(url, m_apiKey, m_token, m_timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    return run(m_client.post(request, QByteArray::fromStdString(body.dump())));
}

FakeCloudTestClient::Response FakeCloudTestClient::run(QNetworkReply* raw) {
    std::unique_ptr<QNetworkReply> reply(raw);
    // A reply that has already finished will not signal again, so entering the loop then would
    // never return.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Response out;
    // Without an HTTP answer the attribute is an invalid QVariant, which converts to 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    if (reply->isOpen()) out.body = reply->readAll();
    return out;
}
