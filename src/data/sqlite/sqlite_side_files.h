#pragma once

#include <QString>

// The files SQLite keeps beside a database file: "-wal", "-shm" and
// "-journal". Made with a note of which of them exist at that moment;
// removeEmptyMadeSince() takes away again those made since that hold
// nothing, which is what a read-only connection leaves behind: it makes the
// "-wal" and "-shm" of a write-ahead-log file and cannot remove them at its
// close. A log that holds pages, or a pair of which either file was there
// before, stays as it is. Only for a file no other connection opens
// meanwhile: the files removed are the ones such a connection would use.
class SqliteSideFiles {
public:
    explicit SqliteSideFiles(QString databasePath);

    void removeEmptyMadeSince() const;

    // Whether a "-wal" or a "-shm" lies beside the file: a read-only
    // connection to it writes there (SqlitePrivateCopy).
    static bool logBeside(const QString& databasePath);

    // What the "-journal" beside a file says. SQLite rolls back a journal
    // that holds something (its first byte is not zero) before any read,
    // and a read-only connection cannot: it fails.
    enum class Journal {
        // None, an empty one, or one whose header is zeroed: ignored.
        none,
        // A rollback journal of a write that did not end: the file was
        // copied, or its writer stopped, while it was being written.
        unfinished,
        // Something that is not a rollback journal.
        damaged,
    };
    static Journal journalBeside(const QString& databasePath);

private:
    QString m_path;
    bool m_hadWal = false;
    bool m_hadShm = false;
    bool m_hadJournal = false;
};
