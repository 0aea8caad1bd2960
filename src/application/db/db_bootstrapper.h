#pragma once

#include <QCoreApplication>
#include <QString>

class PreferenceStore;
class SqliteDb;

// The checks every open of a database file runs, and the second writer of
// the last opened path (callers store the path through LastDbStore as well).
class DbBootstrapper {
    Q_DECLARE_TR_FUNCTIONS(DbBootstrapper)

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
    // a file whose program tables are not of the program's shape
    // (ProgramTables::misshapen; redeclaredTables) and a file with triggers
    // on the program's own tables (ProgramTables). Writes nothing.
    static void validateOpenBrelloquinDb(SqliteDb& db);
    // The refusal of a file that declares the program's tables, named in
    // `tables`, in another shape, in the current language.
    static QString redeclaredTables(const QString& tables);

private:
    PreferenceStore& m_prefs;
};
