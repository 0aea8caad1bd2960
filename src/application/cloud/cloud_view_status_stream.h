#pragma once

#include "application/cloud/cloud_view_status.h"

#include <QObject>

// The broadcast of view statuses of one sync service. A status added here
// reaches the listeners in a later event-loop step; listeners that connect
// later get nothing of the past. Once closed, nothing more is sent.
class CloudViewStatusStream : public QObject {
    Q_OBJECT
public:
    explicit CloudViewStatusStream(QObject* parent = nullptr);

    bool isClosed() const { return m_closed; }
    // Queues `status` for the listeners; ignored once closed.
    void add(const CloudViewStatus& status);
    // Ends the stream: queued statuses are dropped, `closed` is sent once.
    void close();

signals:
    void status(const CloudViewStatus& status);
    void closed();

private:
    bool m_closed = false;
};
