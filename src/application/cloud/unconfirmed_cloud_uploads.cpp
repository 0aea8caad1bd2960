/*
 * Remembers uploads with an unknown outcome and helps to match them later with the databases in
 * the cloud. read(), save() and clear() work on one JSON object in the preferences under a shared
 * lock. candidates(), labels() and resultFor() are pure functions over a remembered upload and a
 * cloud list: they narrow the list, name what is left and turn the chosen database into a publish
 * result.
 */
#include "application/cloud/unconfirmed_cloud_uploads.h"

#include "application/db/db_path_utils.h"
#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"

#include <QMap>

#include <nlohmann/json.hpp>

#include <mutex>

using Json = nlohmann::ordered_json;

namespace {

std::mutex& unconfirmedUploadsLock() {
    static std::mutex lock;
    return lock;
}

// Gives a JSON object in every case, so callers can search, add and erase without checking the
// type.
Json unconfirmedUploadsStored(const PreferenceStore& prefs) {
    const std::optional<QString> text = prefs.getString(UnconfirmedCloudUploads::kPreferenceKey);
    if (!text || text->trimmed().isEmpty()) return Json::object();
    const QByteArray utf8 = text->toUtf8();
    Json parsed = BoundedJson::parse(utf8);
    if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
    return parsed;
}

// Drops the preference with its last entry. The caller must hold the lock since its read.
void unconfirmedUploadsWrite(PreferenceStore& prefs, const Json& stored) {
    if (stored.empty())
        prefs.remove(UnconfirmedCloudUploads::kPreferenceKey);
    else
        prefs.setString(UnconfirmedCloudUploads::kPreferenceKey, QString::fromStdString(stored.dump()));
}

// The one place that forms the key, so the three methods agree on it for the same path.
std::string unconfirmedUploadKey(const QString& path) { return normalizePathKey(sanitizePath(path)).toStdString(); }

}  // namespace

std::optional<UnconfirmedCloudUploads::Upload> UnconfirmedCloudUploads::read(const QString& path) const {
    const std::lock_guard guard(unconfirmedUploadsLock());
    const Json stored = unconfirmedUploadsStored(m_prefs);
    const auto it = stored.find(unconfirmedUploadKey(path));
    // The type is checked first because value() throws on anything but an object. Below, a field
    // that is absent or of the wrong type leaves the default in Upload instead of discarding the
    // entry.
    if (it == stored.end() || !it->is_object()) return std::nullopt;
    Upload upload;
    // value() returns a temporary, which the const reference keeps alive to the end of the
    // function.
    const Json& known = it->value("known", Json::array());
    if (known.is_array())
        for (const Json& name : known)
            if (name.is_string()) upload.knownNames << QString::fromStdString(name.get<std::string>());
    const Json& display = it->value("display_name", Json());
    if (display.is_string()) upload.displayName = QString::fromStdString(display.get<std::string>());
    const Json& logId = it->value("snapshot_log_id", Json());
    // A fractional number or a text is not taken, and the id stays 0.
    if (logId.is_number_integer()) upload.snapshotLogId = logId.get<qint64>();
    const Json& localId = it->value("local_db_id", Json());
    // An empty identity counts as none, so callers need not tell the two apart.
    if (localId.is_string() && !localId.get<std::string>().empty())
        upload.localDbId = QString::fromStdString(localId.get<std::string>());
    return upload;
}

void UnconfirmedCloudUploads::save(const QString& path, const Upload& upload) const {
    const std::lock_guard guard(unconfirmedUploadsLock());
    Json stored = unconfirmedUploadsStored(m_prefs);
    Json known = Json::array();
    for (const QString& name : upload.knownNames) known.push_back(name.toStdString());
    Json entry = Json{{"known", known},
                      {"display_name", upload.displayName.toStdString()},
                      {"snapshot_log_id", upload.snapshotLogId}};
    // Without an identity the key is left out, which read() gives back as no value.
    if (upload.localDbId) entry["local_db_id"] = upload.localDbId->toStdString();
    // Replaces an earlier upload of the same file; the entries of other files are written back as
    // they were stored.
    stored[unconfirmedUploadKey(path)] = std::move(entry);
    unconfirmedUploadsWrite(m_prefs, stored);
}

void UnconfirmedCloudUploads::clear(const QString& path) const {
    const std::lock_guard guard(unconfirmedUploadsLock());
    Json stored = unconfirmedUploadsStored(m_prefs);
    // Nothing was stored for the file, so the preference is left untouched.
    if (stored.erase(unconfirmedUploadKey(path)) == 0) return;
    unconfirmedUploadsWrite(m_prefs, stored);
}

// With known name "a", display name "Shop" and a list of a, b titled "Home" and c titled "Shop",
// the result is c, then b. Within both groups the order of the list is kept.
QList<CloudDbInfo> UnconfirmedCloudUploads::candidates(const Upload& upload, const QList<CloudDbInfo>& list) {
    const QString display = upload.displayName.trimmed();
    QList<CloudDbInfo> titled;
    QList<CloudDbInfo> others;
    for (const CloudDbInfo& info : list) {
        if (upload.knownNames.contains(info.dbName)) continue;
        (info.displayName.trimmed() == display ? titled : others).append(info);
    }
    return titled + others;
}

CloudSchemaPublishResult UnconfirmedCloudUploads::resultFor(const Upload& upload, const CloudDbInfo& made) {
    CloudSchemaPublishResult result;
    result.dbName = made.dbName;
    // A blank uid is left unset rather than stored as an empty text.
    if (made.cloudInstanceUid && !made.cloudInstanceUid->trimmed().isEmpty())
        result.cloudInstanceUid = made.cloudInstanceUid->trimmed();
    // The log position and the file identity come from the remembered upload; the names come from
    // the cloud's list.
    result.snapshotLogId = upload.snapshotLogId;
    result.newInstance = true;
    result.localDbId = upload.localDbId;
    return result;
}

// With copyName "copy %1", the titles Shop, Shop and Home of d1, d2 and d3 become "Shop (copy
// d1)", "Shop (copy d2)" and "Home". The labels match the candidates by index.
QStringList UnconfirmedCloudUploads::labels(const QList<CloudDbInfo>& candidates, const QString& copyName) {
    QMap<QString, int> titles;
    // Counted over the whole list first, so the first of two equal titles gets its cloud name too.
    for (const CloudDbInfo& candidate : candidates) ++titles[candidate.displayName.trimmed()];
    QStringList out;
    for (const CloudDbInfo& candidate : candidates) {
        const QString title = candidate.displayName.trimmed();
        out << (titles.value(title) > 1 ? title + QStringLiteral(" (") + copyName.arg(candidate.dbName) + u')' : title);
    }
    return out;
}
