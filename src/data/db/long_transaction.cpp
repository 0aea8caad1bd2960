/*
 * Tracks in m_active whether a transaction is owed a COMMIT or ROLLBACK, so the destructor can
 * call rollBack() unconditionally.
 */
#include "data/db/long_transaction.h"

#include "data/data_log_category.h"
#include "data/db/db_executor.h"

#include <QtDebug>

#include <exception>
#include <utility>

LongTransaction::LongTransaction(DbExecutor& db, QString jobName) : m_db(db), m_jobName(std::move(jobName)) {}

LongTransaction::~LongTransaction() { rollBack(); }

void LongTransaction::begin() {
    m_db.rawUpdate(QStringLiteral("BEGIN IMMEDIATE;"));
    // Set only after BEGIN succeeded: a failed begin() must not roll back a transaction opened
    // elsewhere.
    m_active = true;
}

void LongTransaction::commit() {
    if (!m_active) return;
    m_db.commitLongTransaction();
    m_active = false;
}

QCoro::Task<> LongTransaction::commitOffThread() {
    if (!m_active) co_return;
    co_await m_db.commitLongTransactionOffThread();
    m_active = false;
}

void LongTransaction::rollBack() {
    if (!m_active) return;
    // Cleared first, so a failed ROLLBACK is not tried again by the destructor.
    m_active = false;
    try {
        m_db.rawUpdate(QStringLiteral("ROLLBACK;"));
    } catch (const std::exception& e) {
        qCWarning(lcData).noquote()
            << QStringLiteral("%1: rollback failed: %2").arg(m_jobName, QString::fromUtf8(e.what()));
    }
}
