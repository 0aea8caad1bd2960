/*
 * Joins two threads through one queue: the producer fills chunks from the snapshot, and readData
 * copies them out on the transport's side. Full chunks wait in m_ready and spent buffers return
 * through m_spare, both under m_mutex, while m_changed wakes the producer when there is room and
 * the reader when there is something to take. The head serves as the first pending chunk, and the
 * tail is queued once the producer has finished. Reading is checked against the length fixed at
 * construction, so a body of another length ends in a failure.
 */
#include "application/cloud/cloud_snapshot_body_device.h"

#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_snapshot_body_writer.h"
#include "core/errors/app_exception.h"

#include <cstring>
#include <exception>
#include <optional>

CloudSnapshotBodyDevice::CloudSnapshotBodyDevice(CloudDbSnapshot& snapshot, QByteArray head, QByteArray tail)
    : m_tail(std::move(tail)), m_writer(snapshot.sectionWriter()), m_pending(std::move(head)) {
    // Asked for before the thread starts, because from then on the snapshot's connection belongs
    // to that thread.
    m_total = m_pending.size() + snapshot.sectionsLength() + m_tail.size();
    open(QIODevice::ReadOnly);
    m_producer = std::thread([this] { produce(); });
}

CloudSnapshotBodyDevice::~CloudSnapshotBodyDevice() {
    {
        // Set under the lock so that the producer cannot test its wait condition, miss the change
        // and then sleep through the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_producer.joinable()) m_producer.join();
}

void CloudSnapshotBodyDevice::produce() {
    while (true) {
        QByteArray chunk;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            if (!m_spare.empty()) {
                chunk = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        // Emptied, not released: a returned chunk's buffer is filled again.
        chunk.resize(0);
        bool more = false;
        std::optional<QString> failure;
        // Runs without the lock, so the reader can take chunks meanwhile. An exception leaving a
        // thread's function would end the process, so each kind becomes a text.
        try {
            more = m_writer->fill(chunk, CloudSnapshotBodyWriter::kChunkBytes);
        } catch (const AppException& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QString();
        }
        std::unique_lock lock(m_mutex);
        if (failure) {
            // An empty text would read as "no failure" in takeNextChunk and leave the reader
            // waiting, hence the substitute.
            m_writeFailure = failure->isEmpty() ? QStringLiteral("The upload body could not be read") : *failure;
            m_changed.notify_all();
            return;
        }
        m_changed.wait(lock, [this] { return m_stopping || qsizetype(m_ready.size()) < kChunksAhead; });
        if (m_stopping) return;
        // The last fill may add nothing, when the chunk before it reached its size exactly at the
        // end of the sections; then only m_written is set.
        if (!chunk.isEmpty()) m_ready.push_back(std::move(chunk));
        if (!more) m_written = true;
        m_changed.notify_all();
        if (!more) return;
    }
}

qint64 CloudSnapshotBodyDevice::bytesAvailable() const {
    const qint64 left = m_failure.isEmpty() ? m_total - m_produced : 0;
    return left + QIODevice::bytesAvailable();
}

bool CloudSnapshotBodyDevice::atEnd() const {
    return (m_produced >= m_total || !m_failure.isEmpty()) && QIODevice::bytesAvailable() == 0;
}

void CloudSnapshotBodyDevice::fail(const QString& text) {
    m_failure = text;
    setErrorString(m_failure);
}

bool CloudSnapshotBodyDevice::takeNextChunk() {
    std::unique_lock lock(m_mutex);
    // A spent chunk goes back to the writing thread for reuse.
    if (m_pending.capacity() > 0 && m_spare.size() < size_t(kChunksAhead)) m_spare.push_back(std::move(m_pending));
    m_pending = QByteArray();
    m_pendingPos = 0;
    // The writer is at most one chunk's work away when nothing is ready.
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_written || !m_writeFailure.isEmpty(); });
    if (!m_ready.empty()) {
        m_pending = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return true;
    }
    // Looked at only with the queue empty, so chunks finished before the failure are still
    // delivered.
    if (!m_writeFailure.isEmpty()) {
        const QString failure = m_writeFailure;
        lock.unlock();
        fail(failure);
        return false;
    }
    m_pending = m_tail;
    m_tailQueued = true;
    return true;
}

qint64 CloudSnapshotBodyDevice::readData(char* data, qint64 maxSize) {
    if (!m_failure.isEmpty()) return -1;
    if (m_produced >= m_total) return -1;
    // A loop, since the head or tail may be empty and then has to be passed over.
    while (m_pendingPos >= m_pending.size()) {
        if (m_tailQueued) {
            // Everything was written and it is shorter than counted.
            fail(QStringLiteral("The upload body changed while it was sent"));
            return -1;
        }
        if (!takeNextChunk()) return -1;
    }
    // One call never spans two chunks: with 600 bytes left in the chunk and 16384 asked for, it
    // returns 600.
    const qint64 n = qMin<qint64>(maxSize, m_pending.size() - m_pendingPos);
    if (m_produced + n > m_total) {
        // The database gave other text than it did when the length was
        // counted; sending more than announced would corrupt the request.
        fail(QStringLiteral("The upload body changed while it was sent"));
        return -1;
    }
    std::memcpy(data, m_pending.constData() + m_pendingPos, size_t(n));
    m_pendingPos += n;
    m_produced += n;
    return n;
}
