#pragma once

#include "application/cloud/cloud_dump.h"
#include "application/db/db_entry.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class DbExecutor;
class PreferenceStore;
class SqliteConnection;

// Makes a new encrypted database in the catalogue's folder from a cloud dump
// downloaded on the catalogue, links it to the cloud database and adds it to
// the list of databases.
//
// The file is built under a temporary name beside its final path and moved
// there only after its transaction committed and its connection closed; on
// any failure the temporary file and its "-wal" and "-shm" are deleted and
// no entry is added. Runs on the calling thread; texts follow the language
// of the user interface.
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

    static QString dumpValidationFailedText() { return tr("Dump validation failed: "); }
    static QString uploadValidationFailedText() { return tr("Upload validation failed: "); }

private:
    void fill(DbExecutor& db, SqliteConnection& connection, const QString& localName, const CloudDump& dump, const Link& link) const;

    QString m_folder;
    PreferenceStore& m_prefs;
};
