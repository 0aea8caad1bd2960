#include "application/cloud/cloud_http_cancel_group.h"

#include <QNetworkReply>

void CloudHttpCancelGroup::add(QNetworkReply* reply) {
    m_replies.append(QPointer<QNetworkReply>(reply));
    // A request of a group already stopped ends as soon as the event loop
    // runs: aborting here would finish it before its sender waits for it.
    if (m_stopped) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void CloudHttpCancelGroup::remove(QNetworkReply* reply) {
    m_replies.removeIf([reply](const QPointer<QNetworkReply>& p) { return p.isNull() || p.data() == reply; });
}

void CloudHttpCancelGroup::stop() {
    m_stopped = true;
    abortAll();
}

void CloudHttpCancelGroup::abortAll() {
    // Aborting finishes a reply at once, and its request then leaves the
    // group; work on a copy.
    const QList<QPointer<QNetworkReply>> replies = m_replies;
    for (const auto& reply : replies)
        if (reply) reply->abort();
}
