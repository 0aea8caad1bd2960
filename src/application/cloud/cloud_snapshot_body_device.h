#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

class CloudDbSnapshot;
class CloudSnapshotBodyWriter;

// A request body made while it is read: `head`, the snapshot's sections
// written by a CloudSnapshotBodyWriter as the transport asks for bytes, then
// `tail`. Sequential; its length is known before the first byte (the
// snapshot counts its sections once), so the request can announce it. The
// snapshot must outlive the device; a read failure of the database makes
// the device report an error and end, which fails the request.
class CloudSnapshotBodyDevice : public QIODevice {
public:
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
    QByteArray m_tail;
    std::unique_ptr<CloudSnapshotBodyWriter> m_writer;
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    bool m_writerDone = false;
    bool m_tailQueued = false;
    qint64 m_total = 0;
    qint64 m_produced = 0;
    QString m_failure;
};
