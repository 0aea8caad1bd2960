#pragma once

#include <QList>
#include <QPointer>

class QNetworkReply;

// The requests of one owner that are in flight, so that the owner can
// force-close them (all of a closing service, or only its sync requests).
// A request joins the groups it is given while it runs and leaves them on
// every way out.
class CloudHttpCancelGroup {
public:
    void add(QNetworkReply* reply);
    void remove(QNetworkReply* reply);
    // Aborts every request of the group; each fails as cancelled.
    void abortAll();
    // abortAll, and every request that joins the group afterwards fails as
    // cancelled too: for a group that stands for one piece of work.
    void stop();
    bool stopped() const { return m_stopped; }
    qsizetype size() const { return m_replies.size(); }

private:
    QList<QPointer<QNetworkReply>> m_replies;
    bool m_stopped = false;
};
