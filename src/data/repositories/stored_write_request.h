#pragma once

#include "data/sqlite/sql_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// The records of one entity a stored statement changes, selected before it
// runs.
struct StoredWriteTarget {
    QString entityKey;
    QList<SqlValue> ids;
};

// A stored UPDATE or DELETE for EntityRepo::runStoredWrite.
struct StoredWriteRequest {
    QString sql;
    SqlArgs args;
    // The records the statement updates, with the fields it changes.
    std::optional<StoredWriteTarget> update;
    QStringList changedFields;
    // The statement narrowed to some of the update's records.
    std::function<std::pair<QString, SqlArgs>(const QList<SqlValue>& ids)> narrowTo;
    // The records the statement deletes.
    std::optional<StoredWriteTarget> remove;
};

struct StoredWriteResult {
    // False when every updated record was locked and nothing ran.
    bool ran = false;
    QList<SqlValue> updatedIds;
    QList<SqlValue> deletedIds;
};
