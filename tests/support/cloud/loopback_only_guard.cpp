/*
 * Decides for each connection of the process whether it goes direct or to a closed loopback port,
 * and records the diverted ones in a list guarded by a mutex.
 */
#include "support/cloud/loopback_only_guard.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>

namespace {

LoopbackOnlyGuard* g_loopbackOnlyGuard = nullptr;

}  // namespace

LoopbackOnlyGuard::LoopbackOnlyGuard() {
    // A port that was free a moment ago and is closed again.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    m_deadPort = probe.serverPort();
    probe.close();
}

LoopbackOnlyGuard& LoopbackOnlyGuard::install() {
    if (!g_loopbackOnlyGuard) {
        g_loopbackOnlyGuard = new LoopbackOnlyGuard;
        // Qt takes ownership of the factory here, so the guard must not be deleted elsewhere.
        QNetworkProxyFactory::setApplicationProxyFactory(g_loopbackOnlyGuard);
    }
    return *g_loopbackOnlyGuard;
}

QList<QNetworkProxy> LoopbackOnlyGuard::queryProxy(const QNetworkProxyQuery& query) {
    const QString host = query.peerHostName();
    // The host is compared as text, so "localhost" is stopped as well.
    if (host.isEmpty() || host == QLatin1String("127.0.0.1")) return {QNetworkProxy(QNetworkProxy::NoProxy)};
    {
        QMutexLocker lock(&m_mutex);
        m_violations.append(query.url().isEmpty() ? host : query.url().toString());
    }
    return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_deadPort)};
}

QStringList LoopbackOnlyGuard::takeViolations() {
    QMutexLocker lock(&m_mutex);
    // Reading and clearing under one lock loses no address noted in between.
    return std::exchange(m_violations, {});
}

QStringList LoopbackOnlyGuard::violations() const {
    QMutexLocker lock(&m_mutex);
    return m_violations;
}
