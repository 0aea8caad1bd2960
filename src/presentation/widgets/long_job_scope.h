#pragma once

#include <QPointer>

class CloudSyncCoordinator;
class LongJobProgressDialog;

// The surroundings of a long write job, ended on every path: while it lives
// cloud sync starts no pass (when a coordinator is given); when it goes the
// sync resumes and the progress dialog closes for good and is deleted later.
class LongJobScope {
public:
    LongJobScope(LongJobProgressDialog* dialog, CloudSyncCoordinator* sync);
    ~LongJobScope();
    LongJobScope(const LongJobScope&) = delete;
    LongJobScope& operator=(const LongJobScope&) = delete;

private:
    QPointer<LongJobProgressDialog> m_dialog;
    QPointer<CloudSyncCoordinator> m_sync;
};
