#pragma once

#include <QString>

#include <optional>

// What a successful structure or database upload gives back.
struct CloudSchemaPublishResult {
    // The cloud database name the server confirmed (the requested one when
    // the reply named none); never empty.
    QString dbName;
    // The server's identity of the cloud database instance, when it gave a
    // non-empty one.
    std::optional<QString> cloudInstanceUid;
    // Only for a full upload that created a new cloud database: the highest
    // change-log id contained in what was uploaded.
    std::optional<qint64> snapshotLogId;
    // True when the upload created a new cloud database.
    bool newInstance = false;
};
