#pragma once

#include "application/security/db_cipher_messages.h"
#include "application/security/db_storage_kind.h"

#include <QString>

#include <functional>

#include <memory>

class SqliteDb;

// Decides how a database file is stored and converts between the forms. A
// database file is either encrypted under the application's database key
// (the normal form, ending in ".bq") or a plain SQLite file (the legacy
// ".db" form and the form of diagnostic copies).
//
// Stateless: any instance serves everyone. Everything runs synchronously on
// the calling thread. Every SqliteDb it returns belongs to the caller; every
// other connection it opens is closed before it returns, on every path. The
// database key never appears in an error text.
class DbCipherService {
public:
    // File names ---------------------------------------------------------

    // The trimmed name followed by ".bq".
    QString buildEncryptedFileName(const QString& name) const;
    // Whether the extension of the file name (from its last dot; a name that
    // only begins with a dot has none), lower-cased, is ".bq" / ".db".
    bool isEncryptedPath(const QString& path) const;
    bool isLegacyPath(const QString& path) const;

    // Probes: read-only, never change the probed file nor leave anything
    // beside it (SqliteDb::openToInspect), never fail (false on a missing
    // file and on any failure) ----------------------------------------------

    // The file begins with the 16 bytes of the SQLite header.
    bool looksLikePlaintextSqlite(const QString& path) const;
    // The file opens read-only under the database key (an empty file does).
    bool canOpenEncrypted(const QString& path) const;
    // The file opens read-only as plain SQLite and its catalogue reads.
    bool canOpenPlaintext(const QString& path) const;
    // First match wins: the SQLite header gives plaintext, then the key
    // check encrypted, then a readable catalogue plaintext; otherwise (and
    // for a missing path) invalid.
    DbStorageKind detectStorageKind(const QString& path) const;

    // A file opened as what it is, in detectStorageKind's order, so that an
    // encrypted file has its key derived once: the connection that proved
    // the kind is the one handed back (for reading and writing). `db` is
    // empty for an invalid file.
    struct DetectedDb {
        DbStorageKind kind = DbStorageKind::invalid;
        std::shared_ptr<SqliteDb> db;
    };
    DetectedDb openDetected(const QString& path, bool readOnly = false) const;

    // Opens a file by its kind: encrypted with the key, plaintext as plain
    // SQLite (it stays plaintext), for reading and writing unless `readOnly`;
    // invalid fails with a StateError holding messages.invalidDbFile(path).
    std::shared_ptr<SqliteDb> openAuto(const QString& path, const DbCipherMessages& messages = {},
                                       bool readOnly = false) const;
    // The look at a file before anything is written to it or from it, the
    // one every open and import takes: refuses a file with a "-journal"
    // beside it that SQLite would roll back (StateError with
    // messages.unfinishedJournal or messages.damagedJournal: a read-only
    // connection cannot, and a writable one would change the file or drop
    // the journal), then opens the file as what it is, read-only, on
    // SqliteDb::openToInspect's connections. A refused file, and an accepted
    // one once its connection is disposed, is left as it was with nothing
    // beside it. `db` is empty for an invalid file.
    DetectedDb inspect(const QString& path, const DbCipherMessages& messages = {}) const;
    // inspect(), failing for an invalid file with a StateError holding
    // messages.invalidDbFile(path).
    std::shared_ptr<SqliteDb> openToInspect(const QString& path, const DbCipherMessages& messages = {}) const;

    // Deletes the file, then its "-wal" and "-shm" files, each when present.
    // A failing deletion raises an AppException and stops the rest.
    void deleteWithSidecars(const QString& path) const;

    // Writes the write-ahead log back into the main file and empties it, so
    // that the file may be copied byte by byte. Fails with a StateError when
    // another connection keeps the log from being written back completely.
    void checkpoint(SqliteDb& db) const;

    // Converts the plaintext database at sourcePath into a new encrypted
    // file at targetPath and returns targetPath. The file is written under a
    // temporary name beside the target, checked whole (SqliteIntegrityCheck)
    // and only then moved over the target, replacing a file already there.
    // On any failure the source, and a file already at the target, stay as
    // they were and nothing new remains. The source is never changed;
    // deleting it is the caller's decision. Fails with "DB file not found:
    // <path>" for a missing source, an ArgumentError when both paths name
    // the same file, messages.unsupportedDefinition when the source's
    // catalogue holds anything but single CREATE TABLE/INDEX/VIEW/TRIGGER
    // statements, messages.sqlCipherUnavailable without encryption, and
    // "Encrypted DB integrity_check failed: <first problems>".
    // `proceed`, when given, is asked before the copy, while it runs and
    // while the new file is checked; false stops the conversion with
    // IntegrityCheckCancelled and leaves no target.
    QString migratePlaintextToEncrypted(const DbCipherMessages& messages, const QString& sourcePath,
                                        const QString& targetPath, const std::function<bool()>& proceed = {}) const;

    // Writes a plaintext copy of the open database `db` to targetPath,
    // replacing a file already there, the same way as the conversion above:
    // temporary name, check ("Plaintext copy integrity_check failed: <first
    // problems>"), move into place; on failure nothing new
    // remains. `db` stays open and unchanged. Fails with an ArgumentError
    // when targetPath is db's own file. A plaintext copy holds the data
    // unprotected: only the diagnostic export asks for one.
    void exportPlaintextCopy(SqliteDb& db, const QString& targetPath) const;

    // The database key; the same for every database file.
    QString dbKeyForPath(const QString& path) const;
    // Whether `text` equals the database key exactly (case-sensitive, no
    // trimming). Takes the same time whatever the text holds, so the answer
    // time tells nothing about how much of the key was right.
    bool isMasterKey(const QString& text) const;
};
