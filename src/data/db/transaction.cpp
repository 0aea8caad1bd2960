#include "data/db/transaction.h"

#include "data/db/db_executor.h"

namespace {
int g_savepointCounter = 0;
}

void withTransaction(DbExecutor& db, const std::function<void()>& body) {
    // A savepoint outside a transaction opens one; releasing the outermost
    // savepoint commits it.
    const QString name = QStringLiteral("bq_tx_%1").arg(++g_savepointCounter);
    db.rawUpdate(QStringLiteral("SAVEPOINT ") + name + QLatin1Char(';'));
    try {
        body();
        db.rawUpdate(QStringLiteral("RELEASE ") + name + QLatin1Char(';'));
    } catch (...) {
        try {
            db.rawUpdate(QStringLiteral("ROLLBACK TO ") + name + QStringLiteral("; RELEASE ") + name +
                         QLatin1Char(';'));
        } catch (...) {
            // The body's failure is the one reported.
        }
        throw;
    }
}
