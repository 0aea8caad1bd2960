#pragma once

#include "data/sqlite/sql_value.h"

#include <QList>

// What a bulk update did: the distinct records asked for, the rows changed,
// and the records an edit rule kept unchanged (in key order).
struct BulkUpdateResult {
    qint64 total = 0;
    qint64 updated = 0;
    QList<SqlValue> blockedIds;
};
