#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

// One record's unsent local changes merged into the change a sync pass
// sends.
struct CloudOutgoingChange {
    // The change-log rows merged into it, oldest first.
    QList<qint64> localIds;
    // The identities of those rows (SyncLogStore::newChangeUid), in the same
    // order: what names the change to the server. A row without one (a log
    // that could not take the column) leaves its change out of every
    // request.
    QList<std::optional<qint64>> changeUids;
    QString table;
    QString id;
    // "upsert" or "delete".
    QString op = QStringLiteral("upsert");
    // An object of column values, or null.
    nlohmann::ordered_json data;
    // A list of field names, or null.
    nlohmann::ordered_json changedFields;
    // The time of the newest change-log row merged into it.
    QString ts;
};
