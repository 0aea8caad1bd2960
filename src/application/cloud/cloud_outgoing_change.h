#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

// One record's unsent local changes merged into the change a sync pass
// sends.
struct CloudOutgoingChange {
    // The change-log rows merged into it, oldest first.
    QList<qint64> localIds;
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
