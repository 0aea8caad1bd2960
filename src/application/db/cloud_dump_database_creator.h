#pragma once

#include "application/cloud/cloud_dump.h"
#include "application/db/db_entry.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DbExecutor;
class PreferenceStore;
class SqliteConnection;

// Makes a new encrypted database in the catalogue's folder from a cloud dump
// downloaded on the catalogue, links it to the cloud database and adds it to
// the list of databases.
//
// The final name is taken, as an empty file, when it is chosen (see
// DbFileNameClaim), with the entry it is to be listed under promised beside
// it; the file is built under a temporary name beside it and moved there
// only after its transaction committed and its connection closed, then
// listed. On any failure the files are deleted and no entry is added; a
// kill after the move leaves the finished file to be listed at the
// catalogue's next start. The file work (buildFile) touches no catalogue and
// may run on any thread with its own connection; the catalogue write runs on
// the thread that owns the preferences. Texts follow the language of the
// user interface.
class CloudDumpDatabaseCreator {
    Q_DECLARE_TR_FUNCTIONS(CloudDumpDatabaseCreator)

public:
    struct Link {
        QString cloudDbName;
        std::optional<QString> cloudInstanceUid;
        std::optional<qint64> serverSeq;
    };

    // `folder` is the catalogue's "databases" folder; `prefs` holds the
    // catalogue.
    CloudDumpDatabaseCreator(QString folder, PreferenceStore& prefs);

    // Creates the database titled `localName` and returns its catalogue
    // entry. Fails with "Dump schema missing tables", "Dump validation
    // failed: ..." (manifest), "Upload validation failed: ..." (metadata) or
    // the SQL error.
    DbEntry create(const QString& localName, const CloudDump& dump, const Link& link);
    // As create, with the file built on a worker thread of the cipher pool
    // while the caller's event loop keeps running; the catalogue entry is
    // written on the caller's thread once the file is in place. The dump is
    // read by the worker and released on the caller's thread; it must not change
    // until the task ends.
    QCoro::Task<DbEntry> createOffThread(QString localName, std::shared_ptr<const CloudDump> dump, Link link);

    // The file part: checks the dump and builds the new file under a
    // temporary name beside `target` (a claimed, empty file), moved over it
    // when complete.
    static void buildFile(const QString& target, const QString& localName, const CloudDump& dump, const Link& link);

    static QString dumpValidationFailedText() { return tr("Dump validation failed: "); }
    static QString uploadValidationFailedText() { return tr("Upload validation failed: "); }

private:
    // The entry of the new file at `path`.
    static DbEntry entryFor(const QString& path, const QString& localName, const Link& link);
    static void fill(DbExecutor& db, SqliteConnection& connection, const QString& localName, const CloudDump& dump,
                     const Link& link);

    QString m_folder;
    PreferenceStore& m_prefs;
};
