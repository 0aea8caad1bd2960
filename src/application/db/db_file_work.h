#pragma once

#include <QString>

#include <exception>
#include <functional>

class DbGateMessages;

// The file work of the gate's import and export: copies, checkpoints and
// conversions of whole database files. It touches no preference and no
// shared object, so it runs on a worker thread; each function catches its
// own failures and hands them back in the result.
//
// `proceed`, when given, is asked between the steps and while the new file
// is checked (SqliteIntegrityCheck), on the worker; false stops the work
// with IntegrityCheckCancelled, leaving no target and the source as it was.
struct DbFileWork {
    using Proceed = std::function<bool()>;

    std::exception_ptr error;  // none on success
    // The error is the caller's stop.
    bool cancelled() const;

    // Makes the encrypted database file `target` from the picked file, which
    // is only read: a temporary copy of the picked file (with its "-wal") has
    // its log written back, then is copied (encrypted) or converted
    // (plaintext) under a temporary name, its cloud link is removed and
    // `title` is written as db_title (a failure of the title is ignored);
    // only then does it move to `target`, in one rename. On any failure
    // `target` stays as it was. A picked file that is no database fails
    // with the StateError messages.pickedFileNotDb(pickedPath).
    static DbFileWork importCopy(const QString& pickedPath, const QString& target, const QString& title,
                                 const DbGateMessages& messages, const Proceed& proceed = {});

    // Writes an encrypted copy of the database at `source` to `target`
    // under a temporary name beside it, moved over the target only when
    // complete, so a file already at the target stays until then. The job
    // opens connections of its own only, so the window may go on using the
    // database meanwhile: an encrypted source has its log written back and
    // its main file held still (a read transaction) while its bytes are
    // copied, whatever other connections write meanwhile; a plaintext
    // source is converted into `intermediate` first, which is deleted
    // afterwards on every path.
    static DbFileWork exportCopy(const QString& source, const QString& target, const QString& intermediate,
                                 const DbGateMessages& messages, const Proceed& proceed = {});

    // Writes db_title into the file; every failure is ignored.
    static void writeTitle(const QString& path, const QString& title, const DbGateMessages& messages);
};
