#pragma once

#include "core/errors/app_exception.h"

#include <QNetworkReply>

// A cloud request that failed below HTTP (host lookup, refused or dropped
// connection, TLS): an HttpException that keeps the network error, so that
// callers can tell an unreachable server from other failures.
class CloudNetworkException : public HttpException {
public:
    CloudNetworkException(QNetworkReply::NetworkError error, QString message)
        : HttpException(std::move(message)), m_error(error) {}

    QNetworkReply::NetworkError networkError() const { return m_error; }

private:
    QNetworkReply::NetworkError m_error;
};
