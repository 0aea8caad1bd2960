#pragma once

#include "support/cloud/fake_cloud_server.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThreadPool>

// The paths the server was asked for from its `from`th request on, in
// order: what a flow still asked once the test let it go on.
inline QStringList requestPathsFrom(const FakeCloudServer& server, qsizetype from) {
    QStringList paths;
    for (qsizetype i = from; i < server.requests().size(); ++i) paths << server.requests().at(i).path;
    return paths;
}

// Lets whatever the flows still had queued run: the deferred deletes, the
// worker pool's file work and the events it posted back.
inline void drainQueuedWork() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
}
