#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>

class CloudSyncStateStore;

// The copies a sync session makes of its database file: the safety snapshot
// of a rebuild (in the private temporary folder, one kept per database) and
// the copies Resolve keeps beside the file for the user. Both are listed in
// app_meta before they are made, so that a kill leaves a file the next
// attempt finds by its path, and both are read off the calling thread from
// what is committed in the file.
class CloudSyncCopies {
public:
    // `dbPath` is the session's file (empty for none); `closed` says whether
    // the session has ended; `log` writes one line to the cloud sync log.
    CloudSyncCopies(CloudSyncStateStore& state, const QString& dbPath, std::function<bool()> closed,
                    std::function<void(const QString&)> log)
        : m_state(state), m_dbPath(dbPath), m_closed(std::move(closed)), m_log(std::move(log)) {}

    // The safety snapshot of a rebuild; empty when there is no file or it
    // failed (logged). Once made, the older ones of the list (left by failed
    // or killed attempts) are deleted.
    QCoro::Task<QString> takeRebuildSnapshot();
    // Deletes every listed snapshot: the rebuild they guarded committed.
    void dropRebuildSnapshots();

    // A copy of the database in a new file beside it, listed among the local
    // copies; its path. Fails when the session is closed, the database has
    // no file or the copy cannot be made whole.
    QCoro::Task<QString> keepLocalCopy();
    // The listed local copies that are whole.
    QStringList localCopies();
    // Forgets them (the files stay where they are).
    void dismissLocalCopies();

private:
    CloudSyncStateStore& m_state;
    const QString& m_dbPath;
    std::function<bool()> m_closed;
    std::function<void(const QString&)> m_log;
};
