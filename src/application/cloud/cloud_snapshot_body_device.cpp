#include "application/cloud/cloud_snapshot_body_device.h"

#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_snapshot_body_writer.h"

#include <cstring>
#include <exception>

CloudSnapshotBodyDevice::CloudSnapshotBodyDevice(CloudDbSnapshot& snapshot, QByteArray head, QByteArray tail)
    : m_tail(std::move(tail)), m_writer(snapshot.sectionWriter()), m_pending(std::move(head)) {
    m_total = m_pending.size() + snapshot.sectionsLength() + m_tail.size();
    open(QIODevice::ReadOnly);
}

CloudSnapshotBodyDevice::~CloudSnapshotBodyDevice() = default;

qint64 CloudSnapshotBodyDevice::bytesAvailable() const {
    const qint64 left = m_failure.isEmpty() ? m_total - m_produced : 0;
    return left + QIODevice::bytesAvailable();
}

bool CloudSnapshotBodyDevice::atEnd() const {
    return (m_produced >= m_total || !m_failure.isEmpty()) && QIODevice::bytesAvailable() == 0;
}

qint64 CloudSnapshotBodyDevice::readData(char* data, qint64 maxSize) {
    if (!m_failure.isEmpty()) return -1;
    if (m_produced >= m_total) return -1;
    if (m_pendingPos >= m_pending.size()) {
        // Emptied, not released: the next chunk reuses the buffer.
        m_pending.resize(0);
        m_pendingPos = 0;
        try {
            if (!m_writerDone) m_writerDone = !m_writer->fill(m_pending, CloudSnapshotBodyWriter::kChunkBytes);
        } catch (const std::exception& e) {
            m_failure = QString::fromUtf8(e.what());
            setErrorString(m_failure);
            return -1;
        }
        if (m_writerDone && !m_tailQueued) {
            m_pending += m_tail;
            m_tailQueued = true;
            m_writer.reset();
        }
    }
    const qint64 n = qMin<qint64>(maxSize, m_pending.size() - m_pendingPos);
    if (m_produced + n > m_total) {
        // The database gave other text than it did when the length was
        // counted; sending more than announced would corrupt the request.
        m_failure = QStringLiteral("The upload body changed while it was sent");
        setErrorString(m_failure);
        return -1;
    }
    std::memcpy(data, m_pending.constData() + m_pendingPos, size_t(n));
    m_pendingPos += n;
    m_produced += n;
    return n;
}
