#pragma once

#include "application/db/db_entry.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class PreferenceStore;

// The catalogue of local databases in the preference store: the ordered
// list "db_list", the last opened path and whether its last open succeeded.
// Holds no state: every operation reads and writes the store anew, the list
// operations read the whole list, change it and write it back whole.
// Failures of the store itself reach the caller.
//
// Another process may share the preferences (a second copy of the program
// refused at its start, a tool): every change of the list reads it again
// and writes it back under the store's exclusive run, so an entry another
// process stored meanwhile is never written over with an older list.
class LastDbStore {
public:
    static constexpr const char* kDbListKey = "db_list";
    static constexpr const char* kLastPathKey = "last_db_path";
    static constexpr const char* kLastOpenOkKey = "last_db_open_ok";
    static constexpr const char* kCloudIdentityBackfilledKey = "db_list_cloud_identity_backfilled_v2";
    static constexpr const char* kCloudLinksBackfilledKey = "db_list_cloud_links_backfilled_v1";

    // The store must outlive this object.
    explicit LastDbStore(PreferenceStore& prefs) : m_prefs(prefs) {}

    // The stored list; empty when absent, blank, not JSON or not an array.
    // Elements that are not objects are skipped, the others kept.
    QList<DbEntry> loadDbList() const;
    // Writes the list as given, over whatever is stored: for a list read
    // inside the same exclusive run only; other changes go through
    // changeDbList.
    void saveDbList(const QList<DbEntry>& entries) const;
    // Reads the stored list, lets `change` edit it and, when it returns
    // true, writes it back, with no other writer in between; returns the
    // list as it then stands.
    QList<DbEntry> changeDbList(const std::function<bool(QList<DbEntry>&)>& change) const;
    // Appends at the end and saves; returns the new list.
    QList<DbEntry> addDbEntry(const DbEntry& entry) const;
    // Replaces every entry with the entry's id in place and saves (also when
    // none matched); returns the new list.
    QList<DbEntry> updateDbEntry(const DbEntry& entry) const;
    // Drops every entry with the id and saves; returns the new list.
    QList<DbEntry> removeDbEntry(const QString& id) const;

    std::optional<QString> loadPath() const;
    void saveLastPath(const QString& path) const;
    void clearLastPath() const;

    // True when never stored.
    bool loadLastOpenOk() const;
    void setLastOpenOk(bool ok) const;

    bool loadCloudIdentityBackfilled() const;
    void setCloudIdentityBackfilled() const;
    void setCloudLinksBackfilled() const;

private:
    PreferenceStore& m_prefs;
};
