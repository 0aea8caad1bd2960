/*
 * Composes the text of a check's log entry and appends it to a file named after the database.
 * append() derives the name through fileNameFor and safeLogFileName, then tries the folders in
 * order until one takes the whole entry. The entry text is made separately by entryText and passed
 * in, so a caller builds it first.
 */
#include "application/builder/repair_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace builder {

QString RepairLog::safeLogFileName(const QString& name) {
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString safe = name.trimmed();
    safe.replace(forbidden, QStringLiteral("_"));
    safe.replace(blanks, QStringLiteral("_"));
    safe.replace(underscores, QStringLiteral("_"));
    if (safe.startsWith(QLatin1Char('_'))) safe.remove(0, 1);
    if (safe.endsWith(QLatin1Char('_'))) safe.chop(1);
    return safe.isEmpty() ? QStringLiteral("database") : safe;
}

QString RepairLog::fileNameFor(const QString& dbPath, const std::optional<QString>& dbName) {
    const QString trimmed = dbName ? dbName->trimmed() : QString();
    // Only the last extension is cut: "shop.v2.db" gives "shop.v2".
    const QString name = trimmed.isEmpty() ? QFileInfo(dbPath).completeBaseName() : trimmed;
    return safeLogFileName(name) + QStringLiteral("_Repair.log");
}

QString RepairLog::entryText(const QDateTime& at, const Texts& texts, const QString& dbPath, const QString& summary,
                             const QStringList& details) {
    QStringList lines{QString(60, QLatin1Char('=')),
                      at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
                      texts.title,
                      QStringLiteral("db_path: ") + dbPath,
                      QString(),
                      summary};
    if (!details.isEmpty()) lines << QString() << texts.details << details;
    // The empty last line plus the final line break leaves a blank line between this entry and the
    // next one appended.
    lines << QString();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<QString> RepairLog::append(const QString& dbPath, const std::optional<QString>& dbName,
                                         const QString& documentsFolder, const QString& entry) {
    const QString fileName = fileNameFor(dbPath, dbName);
    QStringList candidates{QFileInfo(dbPath).absoluteDir().filePath(fileName)};
    if (!documentsFolder.isEmpty()) candidates << QDir(documentsFolder).filePath(fileName);
    const QByteArray bytes = entry.toUtf8();
    for (const QString& candidate : candidates) {
        if (!QDir().mkpath(QFileInfo(candidate).absolutePath())) continue;
        QFile file(candidate);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) continue;
        // The flush is part of the test because write() may only fill the buffer, so a full disk
        // can show up first here. A short write or failed flush moves on to the next folder.
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (written) return candidate;
    }
    return std::nullopt;
}

}  // namespace builder
