#pragma once

#include <QString>

#include <memory>
#include <utility>

class QLockFile;

// The platform's temporary folder, created with its parents when missing.
// Fails with an AppException when it cannot be created.
QString ensureTemporaryDirectory();

// A copy of a file in a new folder of its own ("bq_import_" and a unique
// suffix, inside ensureTemporaryDirectory()), named "source" followed by the
// source's extension in lower case. A "-wal" file beside the source is
// copied beside the copy under the matching name, so that commits still in
// the source's log are part of the copy. The source is only read. The
// folder and everything in it is deleted with this object, whether or not
// the copy was made completely.
//
// The folder belongs to the object that made it: a lock file beside it
// ("<folder>.lock", naming this process), taken before the folder is made,
// is held for as long as the object lives. A process killed meanwhile
// leaves the folder; sweep() (run by every new copy and at the catalogue's
// start) removes the copy folders whose lock it can take or that have none,
// that is those of a process that has ended, and never one a live copy of
// this or another process holds.
class TemporaryFileCopy {
public:
    explicit TemporaryFileCopy(const QString& source);
    ~TemporaryFileCopy();
    TemporaryFileCopy(const TemporaryFileCopy&) = delete;
    TemporaryFileCopy& operator=(const TemporaryFileCopy&) = delete;

    const QString& path() const { return m_path; }
    const QString& folder() const { return m_folder; }

    // Removes the copy folders of ended owners in the temporary folder.
    static void sweep();

private:
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// Runs `action` on a TemporaryFileCopy of `source` and returns its result;
// the copy's folder is gone afterwards, also when copying or the action
// failed (the failure is passed on).
template <typename Action>
auto withTemporaryFileCopy(const QString& source, Action&& action) {
    TemporaryFileCopy copy(source);
    return std::forward<Action>(action)(copy.path());
}
