#pragma once

#include "core/utils/owned_temporary_folder.h"

#include <QString>

#include <memory>
#include <utility>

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
// The folder belongs to the object that made it (OwnedTemporaryFolder). A
// process killed meanwhile leaves the folder; sweep() (run by every new copy
// and at the catalogue's start) removes the copy folders of ended owners,
// never one a live copy of this or another process holds.
class TemporaryFileCopy {
public:
    explicit TemporaryFileCopy(const QString& source);
    ~TemporaryFileCopy();
    TemporaryFileCopy(const TemporaryFileCopy&) = delete;
    TemporaryFileCopy& operator=(const TemporaryFileCopy&) = delete;

    const QString& path() const { return m_path; }
    const QString& folder() const { return m_folder->path(); }

    // Removes the copy folders of ended owners in the temporary folder.
    static void sweep();

private:
    std::unique_ptr<OwnedTemporaryFolder> m_folder;
    QString m_path;
};

// Runs `action` on a TemporaryFileCopy of `source` and returns its result;
// the copy's folder is gone afterwards, also when copying or the action
// failed (the failure is passed on).
template <typename Action>
auto withTemporaryFileCopy(const QString& source, Action&& action) {
    TemporaryFileCopy copy(source);
    return std::forward<Action>(action)(copy.path());
}
