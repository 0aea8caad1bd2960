/*
 * Keeps the list of databases as one JSON array string in the preference store, and a few plain
 * values under keys of their own. The add, update and remove operations are small callbacks handed
 * to changeDbList, which loads, edits and saves within one exclusive run. Nothing is cached
 * between calls, so a list that a caller keeps goes stale as soon as the store changes.
 */
#include "application/db/last_db_store.h"

#include "core/prefs/preference_store.h"
#include "core/utils/bounded_json.h"

using Json = nlohmann::ordered_json;

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

QList<DbEntry> LastDbStore::loadDbList() const {
    const std::optional<QString> raw = m_prefs.getString(key(kDbListKey));
    if (!raw || raw->trimmed().isEmpty()) return {};
    const Json parsed = BoundedJson::parseText(*raw);
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    QList<DbEntry> entries;
    for (const Json& element : parsed) {
        // One odd element must not cost the user every other entry: the
        // next save would write the shortened list over them.
        if (element.is_object()) entries.append(DbEntry::fromJson(element));
    }
    return entries;
}

void LastDbStore::saveDbList(const QList<DbEntry>& entries) const {
    // Starting from an array rather than a null value makes an empty list store as `[]`, which
    // loadDbList reads back as an empty list.
    Json array = Json::array();
    for (const DbEntry& entry : entries) array.push_back(entry.toJson());
    m_prefs.setString(key(kDbListKey), QString::fromStdString(array.dump()));
}

QList<DbEntry> LastDbStore::changeDbList(const std::function<bool(QList<DbEntry>&)>& change) const {
    // Lives outside the exclusive run so that it can be returned afterwards. A `change` that
    // returns false must leave the list unedited: its edits would be in the returned list although
    // nothing was stored.
    QList<DbEntry> entries;
    m_prefs.runExclusive([&] {
        entries = loadDbList();
        if (change(entries)) saveDbList(entries);
    });
    return entries;
}

QList<DbEntry> LastDbStore::addDbEntry(const DbEntry& entry) const {
    return changeDbList([&](QList<DbEntry>& entries) {
        entries.append(entry);
        return true;
    });
}

QList<DbEntry> LastDbStore::updateDbEntry(const DbEntry& entry) const {
    return changeDbList([&](QList<DbEntry>& entries) {
        for (DbEntry& existing : entries) {
            if (existing.id() == entry.id()) existing = entry;
        }
        return true;
    });
}

QList<DbEntry> LastDbStore::removeDbEntry(const QString& id) const {
    return changeDbList([&](QList<DbEntry>& entries) {
        entries.removeIf([&](const DbEntry& entry) { return entry.id() == id; });
        return true;
    });
}

std::optional<QString> LastDbStore::loadPath() const { return m_prefs.getString(key(kLastPathKey)); }

void LastDbStore::saveLastPath(const QString& path) const { m_prefs.setString(key(kLastPathKey), path); }

void LastDbStore::clearLastPath() const { m_prefs.remove(key(kLastPathKey)); }

bool LastDbStore::loadLastOpenOk() const { return m_prefs.getBool(key(kLastOpenOkKey)).value_or(true); }

void LastDbStore::setLastOpenOk(bool ok) const { m_prefs.setBool(key(kLastOpenOkKey), ok); }

bool LastDbStore::loadCloudIdentityBackfilled() const {
    // An absent flag means the backfill has not been recorded yet, hence false here where
    // loadLastOpenOk falls back to true.
    return m_prefs.getBool(key(kCloudIdentityBackfilledKey)).value_or(false);
}

void LastDbStore::setCloudIdentityBackfilled() const { m_prefs.setBool(key(kCloudIdentityBackfilledKey), true); }

void LastDbStore::setCloudLinksBackfilled() const { m_prefs.setBool(key(kCloudLinksBackfilledKey), true); }
