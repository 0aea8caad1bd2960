#include "data/db/transaction.h"

#include "data/db/db_executor.h"

void withTransaction(DbExecutor& db, const std::function<void()>& body) {
    // Outside a transaction the unit takes the write lock before its first
    // statement. A deferred transaction that has read cannot wait for a lock
    // another connection holds (an index build on its own connection):
    // SQLite fails its first write at once with "database is locked", while
    // BEGIN IMMEDIATE waits in the connection's busy timeout.
    if (db.canBeginImmediate()) {
        db.rawUpdate(QStringLiteral("BEGIN IMMEDIATE;"));
        try {
            body();
            db.rawUpdate(QStringLiteral("COMMIT;"));
        } catch (...) {
            try {
                db.rawUpdate(QStringLiteral("ROLLBACK;"));
            } catch (...) {
                // The body's failure is the one reported.
            }
            throw;
        }
        return;
    }
    // A savepoint outside a transaction opens one; releasing the outermost
    // savepoint commits it. Nested savepoints may share the name: RELEASE
    // and ROLLBACK TO act on the innermost one. One fixed text also lets the
    // connection keep the three statements prepared.
    db.rawUpdate(QStringLiteral("SAVEPOINT bq_tx;"));
    try {
        body();
        db.rawUpdate(QStringLiteral("RELEASE bq_tx;"));
    } catch (...) {
        try {
            db.rawUpdate(QStringLiteral("ROLLBACK TO bq_tx;"));
            db.rawUpdate(QStringLiteral("RELEASE bq_tx;"));
        } catch (...) {
            // The body's failure is the one reported.
        }
        throw;
    }
}
