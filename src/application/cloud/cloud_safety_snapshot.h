#pragma once

#include <QFuture>

#include <QString>
#include <QStringList>

class SqliteConnection;

// A safety copy of an open database taken before it is rebuilt. The copy is
// made with SQLite's online backup from the given connection (no ATTACH, no
// change to the connection's limits) into a new file that is encrypted under
// the application key, or plaintext when the database file is, then checked
// whole (SqliteIntegrityCheck). It lies in the private temporary folder as
// "bq_snapshot_<microseconds>.db", readable by its owner only.
class CloudSafetySnapshot {
public:
    // Pages copied per backup step.
    static constexpr int kPagesPerStep = 256;

    // The path of the finished copy of the database at `dbPath` open on
    // `source`. Fails with the error of the first failing step; a partial
    // copy is deleted then.
    static QString take(SqliteConnection& source, const QString& dbPath);
    // The same copy into the new file `path` (which must not exist yet), for
    // a copy the user keeps.
    static void copyTo(SqliteConnection& source, const QString& dbPath, const QString& path);
    // A new empty file for a snapshot, named as take() names them.
    static QString newFile();
    // The same copy into the existing empty file `path`, made on a worker
    // thread over a read-only connection of its own to the file at `dbPath`
    // (what is committed there now), so that the calling thread's event
    // loop goes on meanwhile (await the future). A partial copy is deleted
    // on failure, whose text is the result (empty when the copy is made).
    static QFuture<QString> copyOffThread(const QString& dbPath, const QString& path);
    // Deletes the copy with its companion files; errors are ignored.
    static void remove(const QString& snapshotPath);
    // The copies of `paths` that are complete: a copy is written under a
    // temporary name and moved over its named, empty file only when whole,
    // so a named file that is missing or empty is one a kill interrupted.
    static QStringList wholeCopies(const QStringList& paths);

private:
    static void copyTo(SqliteConnection& source, const QString& dbPath, const QString& path, int pagesPerStep);
};
