/*
 * Formats cloud sync log lines and appends them to the log file. line() takes a time as
 * nowMicros() gives it and returns a finished line; append() writes its text unchanged, so masking
 * and the removal of line breaks have to happen in line().
 */
#include "application/cloud/cloud_sync_log.h"

#include "application/cloud/cloud_log_masking.h"
#include "core/prefs/app_logging_settings.h"
#include "core/prefs/preference_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <mutex>

namespace {

// The lock every append of the process takes: one append at a time, each
// whole, in the order of the calls.
std::mutex& cloudSyncLogQueue() {
    static std::mutex queue;
    return queue;
}

}  // namespace

qint64 CloudSyncLog::nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString CloudSyncLog::line(qint64 microsSinceEpoch, const QString& message, int sessionNo, const QString& dbPath) {
    // Rounds down, before 1970 too, so the rest stays within 0 to 999: 1234567 gives 1234 ms and
    // 567, and -1 gives -1 ms and 999.
    const qint64 millis = microsSinceEpoch >= 0 ? microsSinceEpoch / 1000 : -((-microsSinceEpoch + 999) / 1000);
    const int micros = int(microsSinceEpoch - millis * 1000);
    QString time = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0) time += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    QString text = message;
    // Done before the masking, so that the mask sees the message as one line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return time + QLatin1Char(' ') + maskCloudLogSecrets(text) + QStringLiteral(" [session=") +
           QString::number(sessionNo) + QStringLiteral(" db_path=") + dbPath + QStringLiteral("]\n");
}

QString CloudSyncLog::filePath(const QString& folder) {
    const QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : folder;
    return QDir(dir).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<> CloudSyncLog::append(const PreferenceStore* prefs, QString folder, QString line) {
    try {
        // Nothing may be awaited while this is held, or a suspended append would block the others.
        // The file is declared later, so it closes before the lock is released.
        const std::lock_guard<std::mutex> turn(cloudSyncLogQueue());
        if (!prefs || !AppLoggingSettings::isEnabled(*prefs)) co_return;
        QFile file(filePath(folder));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) co_return;
        file.write(line.toUtf8());
        file.flush();
    } catch (...) {
        // The log never fails its caller.
    }
}
