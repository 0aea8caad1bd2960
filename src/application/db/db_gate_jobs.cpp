/*
 * Rows, stops and cancel marks are tied together by the row's id, and late calls for an ended id
 * change nothing.
 */
#include "application/db/db_gate_jobs.h"

int DbGateJobs::begin(DbGateJob row, Stop stop) {
    row.id = ++m_lastId;
    m_rows.append(row);
    m_stops.insert(row.id, std::move(stop));
    emit changed();
    return row.id;
}

void DbGateJobs::end(int id) {
    m_stops.remove(id);
    m_cancelled.remove(id);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id != id) continue;
        m_rows.removeAt(i);
        emit changed();
        return;
    }
}

// The pointer reaches into m_rows: don't keep it past a begin() or end().
DbGateJob* DbGateJobs::row(int id) {
    for (DbGateJob& job : m_rows)
        if (job.id == id) return &job;
    return nullptr;
}

void DbGateJobs::moved(int id, qint64 done, qint64 total) {
    DbGateJob* job = row(id);
    if (!job) return;
    job->done = done;
    job->total = total;
    emit changed();
}

void DbGateJobs::markServerSlow(int id) {
    DbGateJob* job = row(id);
    if (!job || job->serverSlow) return;
    job->serverSlow = true;
    emit changed();
}

void DbGateJobs::cancel(int id) {
    if (!m_stops.contains(id) || m_cancelled.contains(id)) return;
    // Marked before calling out, so a nested cancel() returns at once.
    m_cancelled.insert(id);
    if (DbGateJob* job = row(id)) job->cancelling = true;
    emit changed();
    // Looked up afresh and copied, since a changed() slot or the stop itself may call end(), which
    // removes the stored one.
    if (const Stop stop = m_stops.value(id)) stop();
}
