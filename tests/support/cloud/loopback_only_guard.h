#pragma once

#include <QMutex>
#include <QNetworkProxyFactory>
#include <QStringList>

// Keeps every request of the test process on 127.0.0.1. Installed as the
// application's proxy factory, it lets requests to 127.0.0.1 go straight
// and sends any other one to a loopback port where nothing listens, so it
// fails there without leaving the machine (no DNS lookup either), and notes
// the address for the suite to report.
class LoopbackOnlyGuard : public QNetworkProxyFactory {
public:
    // Installs one guard for the process (the application owns it).
    static LoopbackOnlyGuard& install();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The addresses stopped so far, and clearing them.
    QStringList takeViolations();
    QStringList violations() const;

private:
    LoopbackOnlyGuard();

    quint16 m_deadPort = 0;
    mutable QMutex m_mutex;
    QStringList m_violations;
};
