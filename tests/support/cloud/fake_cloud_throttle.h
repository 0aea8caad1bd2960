#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

// A slow link in front of the loopback cloud server: a TCP relay on
// 127.0.0.1 that passes at most `bytesPerTick` bytes in each direction of
// each connection every 10 ms. The relay's own receive buffers are kept
// small, so a client's upload really goes out at that pace (after what the
// kernel takes at once), and its bytes keep moving all along. A side that
// closes closes the other once everything it sent has passed.
class FakeCloudThrottle : public QObject {
public:
    FakeCloudThrottle(quint16 serverPort, qint64 bytesPerTick, QObject* parent = nullptr);
    ~FakeCloudThrottle() override;

    quint16 port() const { return m_listener.serverPort(); }
    // The server's API base seen through the relay.
    QString apiBase() const;
    // Bytes passed from clients to the server so far.
    qint64 bytesUp() const { return m_bytesUp; }
    // Bytes passed from the server to clients so far.
    qint64 bytesDown() const { return m_bytesDown; }

private:
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* server = nullptr;
    };
    void accept();
    void tick();

    QTcpServer m_listener;
    quint16 m_serverPort;
    qint64 m_bytesPerTick;
    qint64 m_bytesUp = 0;
    qint64 m_bytesDown = 0;
    QTimer* m_timer = nullptr;
    std::vector<Pair> m_pairs;
};
