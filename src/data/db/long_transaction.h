#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class DbExecutor;

// The one transaction of a long write job that runs in slices: opened with
// "BEGIN IMMEDIATE" so no other writer can slip in between slices,
// committed through DbExecutor::commitLongTransaction (the log is not
// copied back on the committing thread), and rolled back when the job is
// cancelled or dropped. A rollback that fails is logged under the job's
// name, since it runs where nobody could handle an error (destructors,
// cancel paths).
class LongTransaction {
public:
    LongTransaction(DbExecutor& db, QString jobName);
    // Rolls back a transaction still open.
    ~LongTransaction();
    LongTransaction(const LongTransaction&) = delete;
    LongTransaction& operator=(const LongTransaction&) = delete;

    // Fails when the connection is already in a transaction.
    void begin();
    // Does nothing when none is open. A failed COMMIT reaches the caller with
    // the transaction still open (active()), for rollBack() or the destructor.
    void commit();
    // As commit(), with the COMMIT run off the calling thread where the
    // executor can (DbExecutor::commitLongTransactionOffThread) while the
    // caller's event loop goes on. The object must stay alive until the task
    // is done.
    QCoro::Task<> commitOffThread();
    void rollBack();
    bool active() const { return m_active; }

private:
    DbExecutor& m_db;
    QString m_jobName;
    bool m_active = false;
};
