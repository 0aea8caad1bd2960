#pragma once

#include "core/errors/app_exception.h"
#include "data/db/long_transaction.h"
#include "data/repositories/bulk_update_request.h"
#include "data/repositories/bulk_update_result.h"
#include "data/repositories/invalid_sql_expression_error.h"
#include "data/sqlite/sql_row.h"

#include <QList>
#include <QString>
#include <QStringList>

class DbExecutor;
class EntityRepo;
struct EntityMeta;

// One bulk update, chunk by chunk, so that a caller can serve its event loop
// between chunks. The constructor does every check before anything is
// written: the cloud write block, the specs kept (columns of the table, not
// the primary key), each computed expression compiled on its own
// (InvalidSqlExpressionError), and the edit rules read once. Each chunk of
// kChunk keys then checks the rules with one query per rule, updates the
// allowed keys with one statement and logs each updated record. A rule whose
// condition cannot be evaluated (an error, or stopped for running too long)
// blocks every key it was asked about (EntityRepoEditRules::lockedAmong).
//
// An expression is written as the preview computes it: trimmed, one
// trailing ";" dropped, "{t}." read as "t.", in "UPDATE <table> AS t".
//
// The job writes on the repository's connection and opens no transaction of
// its own unless begin() is called; then commit() or rollBack() (or the
// destructor, which rolls back) ends it.
class BulkUpdateJob {
public:
    static constexpr qsizetype kChunk = 400;

    BulkUpdateJob(EntityRepo& repo, const QString& entityKey, const QList<SqlValue>& ids,
                  const QList<BulkUpdateSpec>& specs);
    ~BulkUpdateJob();
    BulkUpdateJob(const BulkUpdateJob&) = delete;
    BulkUpdateJob& operator=(const BulkUpdateJob&) = delete;

    // Opens the job's own transaction ("BEGIN IMMEDIATE"); fails inside one.
    void begin();
    void commit();
    // As commit(), with the COMMIT run off the calling thread while its event
    // loop goes on (LongTransaction::commitOffThread). A failure leaves the
    // transaction open for rollBack().
    QCoro::Task<> commitOffThread() { return m_transaction.commitOffThread(); }
    // Undoes everything written since begin(); nothing when none is open.
    void rollBack();
    bool inTransaction() const { return m_transaction.active(); }

    // The distinct keys, and how many of them the chunks have handled.
    qsizetype total() const { return m_keys.size(); }
    qsizetype done() const { return m_next; }
    bool finished() const { return m_next >= m_keys.size() || m_assignments.isEmpty(); }
    // Handles the next chunk; does nothing once finished.
    void runChunk();
    void runAll() {
        while (!finished()) runChunk();
    }

    const BulkUpdateResult& result() const { return m_result; }

    // The expression as the preview and the update use it over alias t.
    static QString normalizeExpression(const QString& expression);
    // Compiles the expression alone over a row of `tableName` (alias t);
    // InvalidSqlExpressionError with the reason when it is not one value.
    // The text to write in its place (enclosed).
    static QString checkedExpression(DbExecutor& db, const QString& expression, const QString& tableName);

private:
    QList<SqlValue> blockedIn(const QList<SqlValue>& chunk);

    EntityRepo& m_repo;
    DbExecutor& m_db;
    const EntityMeta& m_entity;
    QList<SqlValue> m_keys;
    QStringList m_changed;
    QStringList m_assignments;
    SqlArgs m_setArgs;
    QString m_head;
    QString m_ts;
    // The conditions of the rules that apply to the changed fields.
    QStringList m_rules;
    qsizetype m_next = 0;
    LongTransaction m_transaction{m_db, QStringLiteral("Bulk update")};
    BulkUpdateResult m_result;
};
