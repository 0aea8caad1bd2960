#pragma once

#include <QtGlobal>

#include <atomic>

// What the caller of a data export and its worker share: the request to
// stop and how far the export has come. Safe to use from both threads.
class DataExportControl {
public:
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // Rows written over all tables so far.
    qint64 rowsWritten() const { return m_rows.load(std::memory_order_relaxed); }
    // Tables whose file or archive entry is complete.
    int tablesDone() const { return m_tables.load(std::memory_order_relaxed); }

    void addRows(qint64 rows) { m_rows.fetch_add(rows, std::memory_order_relaxed); }
    void addTableDone() { m_tables.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_rows{0};
    std::atomic<int> m_tables{0};
};
