#include "support/cloud/fake_cloud_throttle.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Moves what the pace allows from one socket to the other; the count moved.
qint64 fakeThrottleMove(QTcpSocket* from, QTcpSocket* to, qint64 most) {
    if (!from || !to || to->state() != QAbstractSocket::ConnectedState) return 0;
    const QByteArray piece = from->read(most);
    if (!piece.isEmpty()) to->write(piece);
    return piece.size();
}

}  // namespace

FakeCloudThrottle::FakeCloudThrottle(quint16 serverPort, qint64 bytesPerTick, QObject* parent)
    : QObject(parent), m_serverPort(serverPort), m_bytesPerTick(bytesPerTick) {
    m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { accept(); });
    m_timer = new QTimer(this);
    m_timer->setInterval(10);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer->start();
}

FakeCloudThrottle::~FakeCloudThrottle() {
    for (Pair& pair : m_pairs) {
        delete pair.client;
        delete pair.server;
    }
}

QString FakeCloudThrottle::apiBase() const {
    return QStringLiteral("http://127.0.0.1:%1/brelloquin/api").arg(port());
}

void FakeCloudThrottle::accept() {
    while (QTcpSocket* client = m_listener.nextPendingConnection()) {
        client->setParent(nullptr);
        client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
        client->setReadBufferSize(m_bytesPerTick);
        auto* server = new QTcpSocket;
        server->setReadBufferSize(m_bytesPerTick);
        server->connectToHost(QHostAddress(QHostAddress::LocalHost), m_serverPort);
        // Closing one side closes the other once what it holds has passed.
        QObject::connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
        QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        m_pairs.push_back({client, server});
    }
}

void FakeCloudThrottle::tick() {
    for (Pair& pair : m_pairs) {
        m_bytesUp += fakeThrottleMove(pair.client, pair.server, m_bytesPerTick);
        fakeThrottleMove(pair.server, pair.client, m_bytesPerTick);
    }
}
