#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLockFile;

// A new folder of this process's own in `parent`, named `prefix` and a
// unique tag, removed with everything in it when the object goes.
//
// The folder belongs to the object that made it: a lock file beside it
// ("<folder>.lock", naming this process), taken before the folder is made,
// is held for as long as the object lives. A process killed meanwhile
// leaves the folder; sweep() removes the folders of a prefix whose lock it
// can take or that have none, that is those of a process that has ended,
// and never one a live owner of this or another process holds.
class OwnedTemporaryFolder {
public:
    // Fails with an AppException when no folder can be made.
    OwnedTemporaryFolder(const QString& parent, const QString& prefix);
    ~OwnedTemporaryFolder();
    OwnedTemporaryFolder(const OwnedTemporaryFolder&) = delete;
    OwnedTemporaryFolder& operator=(const OwnedTemporaryFolder&) = delete;

    const QString& path() const { return m_path; }

    // Removes the folders of `prefix` in `parent` whose owner has ended, and
    // the locks such owners left without a folder; `held` may keep a folder
    // whose own lock is free (one of an earlier form). Returns the folders
    // removed.
    static QStringList sweep(const QString& parent, const QString& prefix,
                             const std::function<bool(const QString& folder)>& held = {});
    // Everything in the folder, then the folder.
    static void removeFolder(const QString& folder);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
