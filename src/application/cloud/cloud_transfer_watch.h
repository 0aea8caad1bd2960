#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class CloudHttpCancelGroup;

// What the caller of a long cloud transfer (an upload or a download of a
// whole database) sees of it and how it stops it. Every member may be
// empty; all are called on the calling thread.
struct CloudTransferWatch {
    // Bytes moved so far and the whole (0 while unknown).
    std::function<void(qint64 done, qint64 total)> progress;
    // Aborting it stops the transfer; the transfer then fails as cancelled.
    std::shared_ptr<CloudHttpCancelGroup> cancel;
    // An upload's body is about to go out; the highest change-log id it
    // holds.
    std::function<void(qint64 maxSyncLogId)> sending;
    // The server answered the upload (whatever it answered).
    std::function<void()> answered;
    // The answer is late: the transfer goes on waiting for it.
    std::function<void()> answerLate;
};
