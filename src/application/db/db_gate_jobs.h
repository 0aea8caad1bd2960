#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// One row of the gate's panels of running work: an upload or a download of
// a whole database while its bytes move, or a long file job (an import's
// copy, an export, a conversion).
struct DbGateJob {
    int id = 0;
    bool upload = true;
    // The card's title.
    QString title;
    qint64 done = 0;
    // 0 while unknown.
    qint64 total = 0;
    bool cancelling = false;
    // The server's answer is late and is still awaited.
    bool serverSlow = false;
    // Set for a file job: the row's headline in place of an upload's or a
    // download's.
    QString headline;
};

// The gate's rows of running work, each with its stop. begin() adds a row
// and keeps its stop; cancel() marks the row and runs the stop once, at
// once (a stop that resumes the job's coroutine queues that, so that it
// never runs inside the caller's handler); end() drops the row and its
// stop. Lives on the UI thread.
class DbGateJobs : public QObject {
    Q_OBJECT
public:
    using Stop = std::function<void()>;

    explicit DbGateJobs(QObject* parent = nullptr) : QObject(parent) {}

    // The running rows, oldest first.
    const QList<DbGateJob>& rows() const { return m_rows; }
    // Adds `row` under a new id, which it gives.
    int begin(DbGateJob row, Stop stop);
    void end(int id);
    void moved(int id, qint64 done, qint64 total);
    void markServerSlow(int id);
    void cancel(int id);
    // Cancel was asked for the running row `id`.
    bool cancelled(int id) const { return m_cancelled.contains(id); }

signals:
    // A row began, moved, was cancelled or ended.
    void changed();

private:
    DbGateJob* row(int id);

    QList<DbGateJob> m_rows;
    QMap<int, Stop> m_stops;
    QSet<int> m_cancelled;
    int m_lastId = 0;
};
