#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

class PreferenceStore;

// The cloud sync log: the file "cloud_sync.log" in the documents folder,
// shared by every sync service of the process. Each append runs at its
// call under one process-wide lock, so lines keep their call order and lines
// of different services never interleave; a line is written only while the logging switch is on, and
// every secret in it is masked (maskCloudLogSecrets).
class CloudSyncLog {
public:
    static constexpr char kFileName[] = "cloud_sync.log";

    // One line: the local time in ISO-8601 with milliseconds (and the
    // microseconds when they are not zero, no zone), a blank, the message
    // with each carriage return and line feed made a blank, then
    // " [session=<n> db_path=<path>]" and a line feed. Secrets are masked.
    static QString line(qint64 microsSinceEpoch, const QString& message, int sessionNo, const QString& dbPath);
    static qint64 nowMicros();

    // The log file in `folder`, or in the user's documents folder when it is
    // empty.
    static QString filePath(const QString& folder);

    // Appends `line` to the log file of `folder` behind every earlier append
    // of the process, when the switch in `prefs` is on at that moment
    // (nothing without a store). Never fails.
    static QCoro::Task<> append(const PreferenceStore* prefs, QString folder, QString line);
};
