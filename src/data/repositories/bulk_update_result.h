#pragma once

#include "data/sqlite/sql_value.h"

#include <QList>

// What a bulk update did: the distinct records asked for, the rows changed,
// the records an edit rule kept unchanged (in key order) and the chosen
// records that were not found.
struct BulkUpdateResult {
    qint64 total = 0;
    qint64 updated = 0;
    QList<SqlValue> blockedIds;
    // Chosen records that do not exist (nothing written or logged for them).
    QList<SqlValue> notFoundIds;
};
