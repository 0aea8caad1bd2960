#pragma once

#include "application/db/db_bootstrapper.h"
#include "application/db/db_entry.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_gate_messages.h"
#include "application/db/last_db_store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class DbGateDialogs;
class DbSessionProvider;
class PreferenceStore;
class SqliteDb;

// The state of the database gate (the page of /db): the list of local
// databases and the one procedure that opens a database and publishes it as
// the application's DbSession. The page draws from the getters and redraws
// on changed().
//
// The file work of an open runs on a worker thread (DbOpenWork); everything
// else, preferences and the published session included, stays on the
// thread of this object. Work still running when the object is destroyed
// publishes nothing and closes the handle it opened.
class DbGateState : public QObject {
    Q_OBJECT
public:
    struct Environment {
        PreferenceStore* prefs = nullptr;
        DbSessionProvider* sessions = nullptr;
        // The documents folder; its "databases" folder holds moved files.
        std::function<QString()> documentsFolder;
        // The current route's location (its query holds mode=pick).
        std::function<QUrl()> location;
        std::function<void(const QString& location)> navigate;
        std::shared_ptr<const DbGateMessages> messages;
        // The dialogs of import, export, rename and delete; without them
        // every dialog counts as cancelled.
        std::shared_ptr<DbGateDialogs> dialogs;
        // Switches builder mode on or off.
        std::function<void(bool enabled)> setBuilderMode;
        // The cloud connection's API key and password; without it no cloud
        // work starts.
        CredentialStore* credentials = nullptr;
        // The clock of the cloud refresh and the link stamps.
        std::function<QDateTime()> clock;
    };

    explicit DbGateState(Environment environment, QObject* parent = nullptr);
    ~DbGateState() override;

    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    bool loadingList() const { return m_loadingList; }
    const QList<DbEntry>& entries() const { return m_entries; }
    // The cloud side: the cloud list, the links and the cloud operations.
    DbGateCloud& cloud() const { return *m_cloud; }

    // The long file jobs (the copy of an import, an export) while they run,
    // each with its headline and, once cancelled, `cancelling`; their whole
    // is unknown.
    const QList<DbGateJob>& fileJobs() const { return m_fileJobs->rows(); }
    // Stops a running file job at its next step or within its check: it
    // ends with no target, the source as it was and no error.
    void cancelFileJob(int id);

    // The first load: the list, then the automatic open of the last database.
    QCoro::Task<> initGate();
    QCoro::Task<> loadDbList();
    QCoro::Task<bool> tryAutoOpen();
    std::optional<QString> resolveDbPath(const QString& path) const;
    // Opens, validates and publishes the database at the path, then goes to
    // /entities. Every failure lands in error() and gives false.
    QCoro::Task<bool> openDb(const QString& path);
    // Opens the file by its storage kind with the localised texts.
    std::shared_ptr<SqliteDb> openSqliteForPath(const QString& path) const;
    // Writes db_title into the file; every failure is ignored.
    void setDbTitle(const QString& path, const QString& title) const;
    // Moves the entry at `from` to the slot `to` (0..n, n after the last) and
    // saves the list; out-of-range or equal arguments change nothing.
    void reorderDbEntries(int from, int to);

    QString databasesFolder() const;
    QString exportsFolder() const;

    // The coroutines below take their arguments by value: a caller's
    // temporaries are gone once they first wait.

    // Import and export --------------------------------------------------

    // The title lower-cased, every run of characters other than a-z, 0-9,
    // Cyrillic а-я and ё made one "_", one "_" trimmed at either end; "db"
    // when nothing remains.
    static QString safeFileName(const QString& title);
    // The name dialog: the trimmed text, none when cancelled or blank.
    QCoro::Task<std::optional<QString>> askDbName(QString initial, bool isRename = false);
    // "Import DB": picks a file, asks its name, makes the internal copy and
    // opens it. Failures land in error().
    QCoro::Task<> importDb();
    // Copies the picked file into "databases" as a new encrypted, unlinked
    // database titled `name`, adds its entry and returns its path. On
    // failure nothing of it remains: no file and no entry.
    QCoro::Task<QString> createInternalDb(QString name, QString source);
    // A card's "Export": an encrypted copy of the entry's database where the
    // user chooses ("exports" without a save dialog). Failures land in
    // error().
    QCoro::Task<> exportDb(DbEntry entry);

    // Create, rename and delete ------------------------------------------

    // "Create new DB": closes the open database, turns builder mode on and
    // hands over to the builder's creation ("/builder?create_db=1"), which
    // asks the name and makes the file. Failures land in error().
    QCoro::Task<> createNewDb();

    // Asks the new name, renames every entry with the entry's id, writes
    // db_title and republishes the open database under the new name.
    QCoro::Task<> renameDb(DbEntry entry);
    // A card's "Delete": the question, the final confirmation, then the
    // local deletion.
    QCoro::Task<> deleteDbAction(DbEntry entry);
    // The delete of a card of a cloud database without a local copy.
    QCoro::Task<> deleteCloudOnlyDb(QString cloudName, QString title);
    // The final confirmation; false when the page is gone.
    QCoro::Task<bool> confirmDeleteDbFinal(QString title, bool cloud, bool device);
    // Closes the database when it is the open one, deletes the file with its
    // "-wal" and "-shm" and drops the entry. Failures land in error().
    QCoro::Task<> deleteLocalDb(DbEntry entry);

signals:
    void changed();
    void fileJobsChanged();

private:
    // A file job's row and the flag its worker reads.
    struct FileJob {
        int id = 0;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    FileJob beginFileJob(const QString& headline);
    void endFileJob(int id);

    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // Repoints the list entry and the last path from a legacy file to its
    // ".bq" file.
    void recordLegacyMove(const QString& legacyPath, const QString& target, const std::optional<DbEntry>& entry);

    Environment m_env;
    LastDbStore m_store;
    DbBootstrapper m_bootstrapper;
    bool m_busy = true;
    std::optional<QString> m_error;
    bool m_loadingList = true;
    QList<DbEntry> m_entries;
    bool m_autoOpenTried = false;
    // The folder was swept of what killed jobs left (once per gate).
    bool m_folderSwept = false;
    DbGateCloud* m_cloud = nullptr;
    DbGateJobs* m_fileJobs = nullptr;
};
