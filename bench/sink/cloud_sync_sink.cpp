// A loopback stand-in for the cloud API's sync operation, for the sync pass
// benchmark: its own process, so the pass's time is measured apart from the
// server's. Listens on 127.0.0.1 at a free port, prints "SYNC_SINK_PORT
// <port>" and serves until killed.
//
// The cloud database holds `argv[1]` server changes (10000 by default), all
// upserts of table `items` ("r1", "r2", ...). A "cloud/sync" request whose
// `last_seq` is below that number gets them all as one page; every request
// gets an "applied" result for each change it sent. Sign-in and the device
// operations answer with fixed objects.
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

struct SyncSinkExchange {
    QByteArray head;
    bool headDone = false;
    QByteArray path;
    qint64 expected = 0;
    QByteArray body;
};

// The page of every server change, as the "changes" list.
QByteArray syncSinkPage(qint64 count) {
    QByteArray page = "[";
    for (qint64 i = 1; i <= count; ++i) {
        if (i > 1) page += ',';
        page += R"({"seq":)" + QByteArray::number(i) + R"(,"table":"items","id":"r)" + QByteArray::number(i) +
                R"(","op":"upsert","data":{"title":"Remote )" + QByteArray::number(i) + R"(","qty":)" +
                QByteArray::number(i % 7) + "}}";
    }
    return page + "]";
}

QByteArray syncSinkAnswer(const QByteArray& path, const QByteArray& body, qint64 serverSeq, const QByteArray& page) {
    if (path.endsWith("/auth/login")) return R"({"ok":true,"token":"sink-token"})";
    if (path.endsWith("/cloud/device_register")) return R"({"ok":true,"device_id":7})";
    if (path.endsWith("/cloud/device_touch")) return R"({"ok":true,"touched":1})";
    if (!path.endsWith("/cloud/sync")) return R"({"ok":true})";
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const qint64 lastSeq = qint64(request.value(QStringLiteral("last_seq")).toDouble());
    const qsizetype sent = request.value(QStringLiteral("changes")).toArray().size();
    QByteArray answer = R"({"ok":true,"server_seq":)" + QByteArray::number(serverSeq) + R"(,"page_last_seq":)" +
                        QByteArray::number(serverSeq) + R"(,"has_more":false,"cloud_instance_uid":"sink",)";
    answer += R"("change_results":[)";
    for (qsizetype i = 0; i < sent; ++i) {
        if (i > 0) answer += ',';
        answer += R"({"change_ref":")" + QByteArray::number(i) + R"(","status":"applied"})";
    }
    answer += R"(],"changes":)";
    answer += lastSeq < serverSeq ? page : QByteArray("[]");
    return answer + "}";
}

void syncSinkServe(QTcpSocket* socket, qint64 serverSeq, const QByteArray* page) {
    auto* exchange = new SyncSinkExchange;
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, exchange] {
        delete exchange;
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, exchange, serverSeq, page] {
        if (!exchange->headDone) {
            exchange->head += socket->readAll();
            const qsizetype end = exchange->head.indexOf("\r\n\r\n");
            if (end < 0) return;
            exchange->headDone = true;
            const QList<QByteArray> lines = exchange->head.left(end).split('\n');
            exchange->path = lines.value(0).trimmed().split(' ').value(1);
            for (const QByteArray& line : lines) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    exchange->expected = line.mid(colon + 1).trimmed().toLongLong();
            }
            exchange->body = exchange->head.mid(end + 4);
            exchange->head.clear();
        } else {
            exchange->body += socket->readAll();
        }
        if (exchange->body.size() < exchange->expected) return;
        const QByteArray body = syncSinkAnswer(exchange->path, exchange->body, serverSeq, *page);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 serverSeq = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10'000;
    const QByteArray page = syncSinkPage(serverSeq);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cloud_sync_sink: cannot listen on 127.0.0.1\n");
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, serverSeq, &page] {
        while (QTcpSocket* socket = server.nextPendingConnection()) syncSinkServe(socket, serverSeq, &page);
    });
    std::printf("SYNC_SINK_PORT %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
