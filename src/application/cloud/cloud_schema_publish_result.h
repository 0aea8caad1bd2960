#pragma once

#include <nlohmann/json.hpp>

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
    // The structure version the cloud database has after this publish, when
    // the server told it.
    std::optional<qint64> schemaVersion;
    // The uploaded file's own identity (its app_meta "db_id" as the upload
    // read it). The link is written only into a file that still has it: a
    // file deleted or replaced at the same path meanwhile is another
    // database.
    std::optional<QString> localDbId;
    // A link kept in the earlier form (without localDbId) whose file could
    // not be told apart from another: it waits for the user to confirm it
    // and is never written or dropped without that.
    bool awaitsConfirmation = false;

    // Reads a result kept as a pending link: a non-blank text (the older
    // form) is a bare name; an object needs a non-blank "db_name", a
    // "snapshot_log_id" that is absent, null or an integer of 0 or more and
    // a "cloud_instance_uid" that is absent, null or a text; a
    // "local_db_id" that is not a non-blank text counts as absent. Anything
    // else gives none.
    static std::optional<CloudSchemaPublishResult> fromPendingJson(const nlohmann::ordered_json& value);
    // {"db_name", "cloud_instance_uid", "snapshot_log_id", "new_instance"},
    // nulls included, then "local_db_id" when there is one and
    // "awaits_confirmation" when set.
    nlohmann::ordered_json toJson() const;
};
