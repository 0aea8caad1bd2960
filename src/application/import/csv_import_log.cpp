/*
 * Builds the name and the text of an import log and stores them in the first folder that accepts
 * the file. save reads the clock and builds the content once, so both attempts use the same name
 * and bytes. A failed write is reported through the return value, and the next folder is tried.
 */
#include "application/import/csv_import_log.h"

#include "core/utils/date_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Sets `written` only after the commit succeeded; on false it is left untouched.
bool writeInto(const QString& folder, const QString& name, const QByteArray& content, QString& written) {
    // An empty path would make QDir stand for the working directory, so it counts as a failure.
    if (folder.isEmpty()) return false;
    const QDir dir(folder);
    const QString path = dir.filePath(name);
    // The name is made safe; this only guards against a name that still
    // points elsewhere.
    if (QFileInfo(path).absolutePath() != QFileInfo(dir.absolutePath()).absoluteFilePath()) return false;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a short write or a
    // full disk leaves no partial log under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(content) != content.size() || !file.commit()) return false;
    written = path;
    return true;
}

}  // namespace

QString CsvImportLog::fileName(const QString& entityKey, const DateTimeValue& now) {
    QString key = entityKey;
    // The loop works on UTF-16 units: "a.b/c" becomes "a_b_c", and a character outside the basic
    // plane becomes two underscores. Different keys can therefore give the same name part.
    for (QChar& c : key)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-')) c = QLatin1Char('_');
    QString stamp = formatIsoTimestamp(now);
    // Windows does not allow a colon in file names.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("import_log_") + key + QLatin1Char('_') + stamp + QStringLiteral(".txt");
}

QByteArray CsvImportLog::content(const QString& entityKey, const CsvImportResult& result) {
    QString text;
    text += QStringLiteral("Entity: ") + entityKey + QLatin1Char('\n');
    text += QStringLiteral("Processed: %1\n").arg(result.processed);
    text += QStringLiteral("Inserted: %1\n").arg(result.inserted);
    text += QStringLiteral("Updated: %1\n").arg(result.updated);
    text += QStringLiteral("Unchanged: %1\n").arg(result.unchanged);
    text += QStringLiteral("Queued for sync: %1\n").arg(result.queuedForSync);
    text += QStringLiteral("Skipped: %1\n").arg(result.skipped);
    text += QStringLiteral("\nErrors:\n");
    QByteArray out = text.toUtf8();
    for (const QString& error : result.errors) {
        out += error.toUtf8();
        out += '\n';
    }
    return out;
}

std::optional<QString> CsvImportLog::save(const QString& csvPath, const QString& documentsFolder,
                                          const QString& entityKey, const CsvImportResult& result) {
    const QString name = fileName(entityKey, DateTimeValue::nowLocal());
    const QByteArray text = content(entityKey, result);
    QString written;
    if (writeInto(QFileInfo(csvPath).absolutePath(), name, text, written)) return written;
    if (writeInto(documentsFolder, name, text, written)) return written;
    return std::nullopt;
}
