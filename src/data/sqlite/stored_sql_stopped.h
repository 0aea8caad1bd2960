#pragma once

#include "core/errors/app_exception.h"

#include <QCoreApplication>

// Stored SQL stopped by a budget of its evaluation
// (SqliteConnection::executeStored): it ran past its time budget, or SQLite
// needed more memory for it than its memory budget allows. The statement
// was stopped and whatever it had changed was undone with it. The message
// quotes the start of the stored text, so the user can tell which
// condition, formula or step it was; callers that know the expression's
// name put it in front.
class StoredSqlStopped : public StateError {
    Q_DECLARE_TR_FUNCTIONS(StoredSqlStopped)

public:
    enum class Budget { time, memory };

    // `limit` is in seconds for the time budget, in megabytes for memory.
    StoredSqlStopped(const QString& sql, qint64 limit, Budget budget = Budget::time)
        : StateError(budgetText(sql, limit, budget)), m_budget(budget) {}

    Budget budget() const { return m_budget; }

    // The first 160 characters of `sql` on one line.
    static QString excerpt(const QString& sql) {
        QString line = sql.simplified();
        if (line.size() > 160) line = line.left(159) + QChar(0x2026);
        return line;
    }

private:
    static QString budgetText(const QString& sql, qint64 limit, Budget budget) {
        if (budget == Budget::memory)
            return tr("Stored SQL needed more than %1 MB of memory and was stopped: %2").arg(limit).arg(excerpt(sql));
        return tr("Stored SQL ran longer than %1 s and was stopped: %2").arg(limit).arg(excerpt(sql));
    }

    Budget m_budget;
};
