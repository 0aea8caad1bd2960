#pragma once

#include <QString>

class PreferenceStore;
class SqliteDb;

// The checks every open of a database file runs, and the second writer of
// the last opened path (callers store the path through LastDbStore as well).
class DbBootstrapper {
public:
    // The newest database format this build reads ("PRAGMA user_version").
    static constexpr int kSupportedFormat = 1;

    // The store must outlive this object.
    explicit DbBootstrapper(PreferenceStore& prefs) : m_prefs(prefs) {}

    void saveLastPath(const QString& path) const;

    // Fails with the AppException "DB file does not exist: <path>" when no
    // file is at the path.
    static void validateBrelloquinDb(const QString& path);
    // Runs "PRAGMA quick_check" (SqliteIntegrityCheck's quick depth; a file
    // with problems fails with "SQLite quick_check failed: <first problems>")
    // and refuses a format newer than
    // kSupportedFormat ("DB schema_version=<n> is newer than supported=1"),
    // and a file with triggers on the program's own tables (ProgramTables).
    // Writes nothing.
    static void validateOpenBrelloquinDb(SqliteDb& db);

private:
    PreferenceStore& m_prefs;
};
