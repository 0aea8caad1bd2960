/*
 * Turns a publish result into JSON and back, so that a link can be kept and picked up later.
 * Reading is strict about the name, the log id and the instance uid, where a wrong type rejects
 * the whole value, and lenient about the flags and the local id, which fall back to their
 * defaults. The schema version is not written, so a result read back has none.
 */
#include "application/cloud/cloud_schema_publish_result.h"

#include <limits>

std::optional<CloudSchemaPublishResult> CloudSchemaPublishResult::fromPendingJson(
    const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        const QString name = QString::fromStdString(value.get<std::string>()).trimmed();
        if (name.isEmpty()) return std::nullopt;
        CloudSchemaPublishResult result;
        result.dbName = name;
        return result;
    }
    if (!value.is_object()) return std::nullopt;
    const auto name = value.find("db_name");
    if (name == value.end() || !name->is_string()) return std::nullopt;
    const QString dbName = QString::fromStdString(name->get<std::string>()).trimmed();
    if (dbName.isEmpty()) return std::nullopt;

    CloudSchemaPublishResult result;
    result.dbName = dbName;
    if (const auto snapshot = value.find("snapshot_log_id"); snapshot != value.end() && !snapshot->is_null()) {
        // nlohmann's is_number_integer() is true for unsigned numbers too, so this case must come
        // first: 9223372036854775808, one above the qint64 maximum, is rejected here instead of
        // wrapping to a negative id.
        if (snapshot->is_number_unsigned()) {
            const std::uint64_t id = snapshot->get<std::uint64_t>();
            if (id > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
            result.snapshotLogId = qint64(id);
        } else if (snapshot->is_number_integer()) {
            const qint64 id = snapshot->get<qint64>();
            if (id < 0) return std::nullopt;
            result.snapshotLogId = id;
        } else {
            // A fraction such as 5.0 or a text such as "5" is refused, not converted.
            return std::nullopt;
        }
    }
    if (const auto uid = value.find("cloud_instance_uid"); uid != value.end() && !uid->is_null()) {
        if (!uid->is_string()) return std::nullopt;
        // Kept exactly as stored, whereas the name and the local id are trimmed.
        result.cloudInstanceUid = QString::fromStdString(uid->get<std::string>());
    }
    const auto fresh = value.find("new_instance");
    // Absent, null or not a boolean all count as false, and do not reject the value.
    result.newInstance = fresh != value.end() && fresh->is_boolean() && fresh->get<bool>();
    if (const auto local = value.find("local_db_id"); local != value.end() && local->is_string()) {
        const QString id = QString::fromStdString(local->get<std::string>()).trimmed();
        if (!id.isEmpty()) result.localDbId = id;
    }
    const auto waiting = value.find("awaits_confirmation");
    result.awaitsConfirmation = waiting != value.end() && waiting->is_boolean() && waiting->get<bool>();
    return result;
}

nlohmann::ordered_json CloudSchemaPublishResult::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["db_name"] = dbName.toStdString();
    out["cloud_instance_uid"] =
        cloudInstanceUid ? nlohmann::ordered_json(cloudInstanceUid->toStdString()) : nlohmann::ordered_json(nullptr);
    out["snapshot_log_id"] = snapshotLogId ? nlohmann::ordered_json(*snapshotLogId) : nlohmann::ordered_json(nullptr);
    out["new_instance"] = newInstance;
    if (localDbId) out["local_db_id"] = localDbId->toStdString();
    if (awaitsConfirmation) out["awaits_confirmation"] = true;
    return out;
}
