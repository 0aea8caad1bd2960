/*
 * Stores publish results per file as one JSON text in the preferences. Callers' paths pass through
 * sanitizePath() and normalizePathKey() before a lookup or a change, so reading and writing meet
 * at the same key. The public methods take the lock, directly or through load(), and _loadLocked()
 * does the parsing for them.
 */
#include "application/cloud/pending_cloud_links.h"

#include "application/db/db_path_utils.h"
#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace {

// One lock for the whole process: every store instance writes the same
// preference.
std::mutex& pendingCloudLinksLock() {
    // Created at the first call; the language makes that initialisation thread-safe.
    static std::mutex lock;
    return lock;
}

// The entries as they are stored, each value unchecked; an empty object for
// anything that is not a stored JSON object.
nlohmann::ordered_json pendingCloudLinksStored(const PreferenceStore& prefs) {
    const std::optional<QString> text = prefs.getString(PendingCloudLinks::kPreferenceKey);
    if (!text || text->trimmed().isEmpty()) return nlohmann::ordered_json::object();
    const QByteArray utf8 = text->toUtf8();
    nlohmann::ordered_json parsed = BoundedJson::parse(utf8);
    if (parsed.is_discarded() || !parsed.is_object()) return nlohmann::ordered_json::object();
    return parsed;
}

// Replaces the whole preference, so the caller must hold the lock from its read up to this write.
void pendingCloudLinksWrite(PreferenceStore& prefs, const QMap<QString, CloudSchemaPublishResult>& links) {
    if (links.isEmpty()) {
        prefs.remove(PendingCloudLinks::kPreferenceKey);
        return;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // QMap iterates in key order and ordered_json keeps insertion order, so the stored text is
    // sorted by path key.
    for (auto it = links.constBegin(); it != links.constEnd(); ++it) out[it.key().toStdString()] = it.value().toJson();
    prefs.setString(PendingCloudLinks::kPreferenceKey, QString::fromStdString(out.dump()));
}

}  // namespace

// The caller must hold the lock already. The mutex is not recursive, so save() and clear() use
// this method and must not call load().
QMap<QString, CloudSchemaPublishResult> PendingCloudLinks::_loadLocked() const {
    QMap<QString, CloudSchemaPublishResult> links;
    // Held in a named variable because items() refers to the object while the loop runs.
    const nlohmann::ordered_json stored = pendingCloudLinksStored(m_prefs);
    for (const auto& [key, value] : stored.items()) {
        if (std::optional<CloudSchemaPublishResult> result = CloudSchemaPublishResult::fromPendingJson(value))
            links.insert(QString::fromStdString(key), *result);
    }
    return links;
}

QMap<QString, CloudSchemaPublishResult> PendingCloudLinks::load() const {
    const std::lock_guard guard(pendingCloudLinksLock());
    return _loadLocked();
}

std::optional<CloudSchemaPublishResult> PendingCloudLinks::readPublication(const QString& path) const {
    // load() takes and releases the lock; the search then works on this call's own copy.
    const QMap<QString, CloudSchemaPublishResult> links = load();
    const auto it = links.constFind(normalizePathKey(sanitizePath(path)));
    if (it == links.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> PendingCloudLinks::readName(const QString& path) const {
    const std::optional<CloudSchemaPublishResult> pending = readPublication(path);
    if (!pending) return std::nullopt;
    return pending->dbName;
}

// Replaces an earlier result for the same file, so a file has at most one pending link.
void PendingCloudLinks::save(const QString& path, const CloudSchemaPublishResult& result) const {
    const std::lock_guard guard(pendingCloudLinksLock());
    QMap<QString, CloudSchemaPublishResult> links = _loadLocked();
    links.insert(normalizePathKey(sanitizePath(path)), result);
    pendingCloudLinksWrite(m_prefs, links);
}

// Writes even when the file had no link, which also drops stored entries that could not be read.
void PendingCloudLinks::clear(const QString& path) const {
    const std::lock_guard guard(pendingCloudLinksLock());
    QMap<QString, CloudSchemaPublishResult> links = _loadLocked();
    links.remove(normalizePathKey(sanitizePath(path)));
    pendingCloudLinksWrite(m_prefs, links);
}
