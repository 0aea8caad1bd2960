#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <functional>

class QTcpSocket;

// The HTTP engine under the loopback cloud server: every request, whatever
// its path, goes to one handler with its responder and its socket (the
// socket lets a fault cut the connection in the middle of a body).
class FakeCloudHttpEngine : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&&, QTcpSocket*)>;

    explicit FakeCloudHttpEngine(Handler handler, QObject* parent = nullptr)
        : QAbstractHttpServer(parent), m_handler(std::move(handler)) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        m_handler(request, makeResponder(request, socket), socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    Handler m_handler;
};
