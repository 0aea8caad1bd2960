#pragma once

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QString>

// What a killed job leaves of its lock: a lock file as QLockFile writes it,
// naming a process that has ended. `scratch` is a free path the helper
// locks once to learn the format; it is gone afterwards. Empty when no
// ended process could be had.
inline QByteArray lockOfEndedProcess(const QString& scratch) {
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    process.waitForStarted();
    const qint64 ended = process.processId();
    process.waitForFinished();
    if (ended <= 0) return {};
    QByteArray content;
    {
        QLockFile lock(scratch);
        if (!lock.tryLock(0)) return {};
        QFile file(scratch);
        if (!file.open(QIODevice::ReadOnly)) return {};
        content = file.readAll();
    }
    const qsizetype end = content.indexOf('\n');
    content.replace(0, end, QByteArray::number(ended));
    return content;
}
