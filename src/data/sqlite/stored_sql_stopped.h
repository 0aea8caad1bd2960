#pragma once

#include "core/errors/app_exception.h"

// Stored SQL that ran past its time budget without returning or writing a
// row (SqliteConnection::executeStored): the statement was stopped and
// whatever it had changed was undone with it. The message quotes the start
// of the stored text, so the user can tell which condition, formula or step
// it was; callers that know the expression's name put it in front.
class StoredSqlStopped : public StateError {
public:
    StoredSqlStopped(const QString& sql, qint64 budgetSeconds)
        : StateError(QStringLiteral("Stored SQL ran longer than %1 s without a result and was stopped: %2")
                         .arg(budgetSeconds)
                         .arg(excerpt(sql))) {}

    // The first 160 characters of `sql` on one line.
    static QString excerpt(const QString& sql) {
        QString line = sql.simplified();
        if (line.size() > 160) line = line.left(159) + QChar(0x2026);
        return line;
    }
};
