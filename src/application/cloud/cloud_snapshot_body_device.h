#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CloudDbSnapshot;
class CloudSnapshotBodyWriter;

// A request body made while it is read: `head`, the snapshot's sections
// written by a CloudSnapshotBodyWriter, then `tail`. Sequential; its length
// is known before the first byte (the snapshot counts its sections once), so
// the request can announce it.
//
// The sections are written by a thread of the device's own over the
// snapshot's connection, a few chunks ahead of the transport, so reading the
// database and sending overlap; at most kChunksAhead chunks wait in memory.
// The caller's thread must leave the snapshot's connection alone while the
// device lives; the device stops and joins its thread when it goes, and the
// snapshot must outlive it. A read failure of the database makes the device
// report an error and end, which fails the request.
class CloudSnapshotBodyDevice : public QIODevice {
public:
    static constexpr int kChunksAhead = 4;

    CloudSnapshotBodyDevice(CloudDbSnapshot& snapshot, QByteArray head, QByteArray tail);
    ~CloudSnapshotBodyDevice() override;

    // head + sections + tail, in bytes.
    qint64 totalLength() const { return m_total; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    // The failure text when reading the database failed; empty otherwise.
    const QString& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The writing thread's loop.
    void produce();
    // Moves the next chunk (or the tail) into m_pending; false on failure.
    bool takeNextChunk();
    void fail(const QString& text);

    QByteArray m_tail;
    std::unique_ptr<CloudSnapshotBodyWriter> m_writer;
    qint64 m_total = 0;

    // Shared with the writing thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_ready;
    std::vector<QByteArray> m_spare;
    bool m_written = false;
    bool m_stopping = false;
    QString m_writeFailure;
    std::thread m_producer;

    // The reading side's own state.
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    bool m_tailQueued = false;
    qint64 m_produced = 0;
    QString m_failure;
};
