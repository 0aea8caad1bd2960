// A loopback stand-in for the cloud API that takes requests of any size and
// keeps none of their bodies, for the upload benchmark: its own process, so
// the client's time and memory are measured apart from the server. Listens
// on 127.0.0.1 at a free port, prints "UPLOAD_SINK_PORT <port>" and serves
// until killed. Every answer is a fixed JSON object chosen by the path;
// cloud/bootstrap answers with the number of body bytes it received.
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

struct UploadSinkExchange {
    QByteArray head;
    bool headDone = false;
    QByteArray path;
    qint64 expected = 0;
    qint64 received = 0;
};

QByteArray uploadSinkAnswer(const QByteArray& path, qint64 received) {
    if (path.endsWith("/auth/login")) return R"({"ok":true,"token":"sink-token"})";
    if (path.endsWith("/cloud/device_register")) return R"({"ok":true,"device_id":7})";
    if (path.endsWith("/cloud/device_touch")) return R"({"ok":true,"touched":1})";
    if (path.endsWith("/account/subscription"))
        return R"({"ok":true,"subscription":{"user_id":1,"plan":"free"},"storage":{"used_bytes":0,"limit_bytes":1}})";
    if (path.endsWith("/cloud/bootstrap"))
        return R"({"ok":true,"db_name":"bench","cloud_instance_uid":"sink","received":)" + QByteArray::number(received) +
               "}";
    return R"({"ok":true})";
}

void uploadSinkServe(QTcpSocket* socket) {
    auto* exchange = new UploadSinkExchange;
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, exchange] {
        delete exchange;
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, exchange] {
        if (!exchange->headDone) {
            exchange->head += socket->readAll();
            const qsizetype end = exchange->head.indexOf("\r\n\r\n");
            if (end < 0) return;
            exchange->headDone = true;
            const QList<QByteArray> lines = exchange->head.left(end).split('\n');
            const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
            exchange->path = request.value(1);
            for (const QByteArray& line : lines) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    exchange->expected = line.mid(colon + 1).trimmed().toLongLong();
            }
            exchange->received = exchange->head.size() - (end + 4);
            exchange->head.clear();
        } else {
            exchange->received += socket->skip(socket->bytesAvailable());
        }
        if (exchange->received < exchange->expected) return;
        const QByteArray body = uploadSinkAnswer(exchange->path, exchange->received);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cloud_upload_sink: cannot listen on 127.0.0.1\n");
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) uploadSinkServe(socket);
    });
    std::printf("UPLOAD_SINK_PORT %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
