#pragma once

#include <QByteArray>
#include <QFile>

// The peak of the process's resident memory since the last reset, in
// bytes; -1 when it cannot be read.
inline qint64 residentPeak() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}

// Sets the peak to what is resident now.
inline bool resetResidentPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
