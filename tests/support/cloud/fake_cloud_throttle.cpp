#include "support/cloud/fake_cloud_throttle.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// Moves what the pace allows from one socket to the other; the count moved.
qint64 fakeThrottleMove(QTcpSocket* from, QTcpSocket* to, qint64 most) {
    if (!from || !to || to->state() != QAbstractSocket::ConnectedState) return 0;
    const QByteArray piece = from->read(most);
    if (!piece.isEmpty()) to->write(piece);
    return piece.size();
}

// A side that has closed closes the other once all it sent has passed.
void fakeThrottlePassClose(QTcpSocket* from, QTcpSocket* to) {
    if (from->state() == QAbstractSocket::UnconnectedState && from->bytesAvailable() == 0 &&
        to->state() == QAbstractSocket::ConnectedState)
        to->disconnectFromHost();
}

// The receive buffer of the relay's client sockets. It is set on the
// listening socket, before any connection: an accepted socket takes it from
// there and its window is announced small from the first byte. Shrunk on an
// open connection, the kernel drops what the client already had in flight
// and the link crawls on retransmissions instead of moving at its pace.
constexpr int kFakeThrottleReceiveBuffer = 16 * 1024;

}  // namespace

FakeCloudThrottle::FakeCloudThrottle(quint16 serverPort, qint64 bytesPerTick, QObject* parent)
    : QObject(parent), m_serverPort(serverPort), m_bytesPerTick(bytesPerTick) {
#ifdef Q_OS_UNIX
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int receiveBuffer = kFakeThrottleReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    m_listener.setSocketDescriptor(fd);
#else
    m_listener.listen(QHostAddress(QHostAddress::LocalHost), 0);
#endif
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
        client->setReadBufferSize(m_bytesPerTick);
        auto* server = new QTcpSocket;
        server->setReadBufferSize(m_bytesPerTick);
        server->connectToHost(QHostAddress(QHostAddress::LocalHost), m_serverPort);
        m_pairs.push_back({client, server});
    }
}

void FakeCloudThrottle::tick() {
    for (Pair& pair : m_pairs) {
        m_bytesUp += fakeThrottleMove(pair.client, pair.server, m_bytesPerTick);
        m_bytesDown += fakeThrottleMove(pair.server, pair.client, m_bytesPerTick);
        fakeThrottlePassClose(pair.client, pair.server);
        fakeThrottlePassClose(pair.server, pair.client);
    }
}
