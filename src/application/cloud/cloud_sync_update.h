#pragma once

#include <QtGlobal>

// What one sync pass that changed something reports: how many such passes
// there have been so far, and how many of them rebuilt the structure from a
// cloud copy. Both only grow while the database stays open.
struct CloudSyncUpdate {
    qint64 changeCount = 0;
    qint64 schemaRefreshCount = 0;

    bool operator==(const CloudSyncUpdate&) const = default;
};
