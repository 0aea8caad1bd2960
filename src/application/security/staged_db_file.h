#pragma once

#include <QString>

#include <memory>

class QLockFile;

// A database file written under a temporary name beside its final path and
// moved into place only once it is complete. Until commit() the final path
// and its companion files are left as they were; the temporary file and its
// "-wal", "-shm" and "-journal" companions are removed on every path that
// does not commit.
//
// The temporary file belongs to the job that made it: a lock file beside it
// ("<temporary>.lock", naming this process) is held for as long as the
// object lives. Another stager sweeps away only temporary files whose lock
// it can take, that is those of a process that has ended; it never deletes
// one that a running job of this or another process still writes.
class StagedDbFile {
public:
    // Creates the folder of `targetPath` (with missing parents), removes the
    // temporary files an earlier, killed copy to the same path left behind,
    // and creates an empty temporary file in it. Fails with an AppException when either cannot be
    // made.
    explicit StagedDbFile(QString targetPath);
    ~StagedDbFile();
    StagedDbFile(const StagedDbFile&) = delete;
    StagedDbFile& operator=(const StagedDbFile&) = delete;

    // The temporary file to write; every connection to it must be closed
    // before commit().
    const QString& path() const { return m_tempPath; }
    // Removes, in `folder`, the temporary files of every stager (for any
    // final path) whose owner has ended; those of a live owner stay.
    static void sweepFolder(const QString& folder);
    const QString& targetPath() const { return m_targetPath; }

    // Moves the temporary file over the final path in one rename, replacing
    // a file already there. The final path's "-wal" and "-shm" files are
    // deleted first: they belong to the replaced file and would otherwise be
    // read as part of the new one. Fails with an AppException, leaving the
    // temporary file to the destructor.
    void commit();

private:
    void removeTemporary() const;

    QString m_targetPath;
    QString m_tempPath;
    std::unique_ptr<QLockFile> m_lock;
    bool m_committed = false;
};
