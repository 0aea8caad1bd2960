/*
 * Reads a decoded list reply into database entries, passing over what it cannot name instead of
 * failing. Each entry starts with the default display name, which only a non-blank one from the
 * reply replaces.
 */
#include "application/cloud/cloud_db_info.h"

namespace {

// A JSON value as text: a string as it is, any other value in its JSON form.
QString cloudDbInfoText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace

QList<CloudDbInfo> CloudDbInfo::fromListReply(const nlohmann::ordered_json& reply, const QString& defaultDisplayName) {
    QList<CloudDbInfo> out;
    if (!reply.is_object()) return out;
    const auto dbs = reply.find("dbs");
    if (dbs == reply.end() || !dbs->is_array()) return out;
    for (const nlohmann::ordered_json& item : *dbs) {
        if (item.is_null()) continue;
        CloudDbInfo info;
        info.displayName = defaultDisplayName;
        if (!item.is_object()) {
            // A bare item carries nothing but its name, so the number 42 becomes a database named
            // "42" with the default display name.
            info.dbName = cloudDbInfoText(item);
            if (info.dbName.isEmpty()) continue;
            out.append(info);
            continue;
        }
        const auto name = item.find("db_name");
        if (name == item.end() || name->is_null()) continue;
        info.dbName = cloudDbInfoText(*name);
        if (info.dbName.isEmpty()) continue;
        // Missing or null leaves the uid unset, while a uid of blanks is set to an empty text.
        if (const auto uid = item.find("cloud_instance_uid"); uid != item.end() && !uid->is_null())
            info.cloudInstanceUid = cloudDbInfoText(*uid).trimmed();
        if (const auto display = item.find("display_name"); display != item.end() && !display->is_null()) {
            const QString text = cloudDbInfoText(*display);
            // Trimming serves the blank test only; the name is kept with its outer spaces.
            if (!text.trimmed().isEmpty()) info.displayName = text;
        }
        if (const auto error = item.find("error"); error != item.end() && !error->is_null())
            info.error = cloudDbInfoText(*error);
        out.append(info);
    }
    return out;
}
