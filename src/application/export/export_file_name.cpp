/*
 * Cleans names for use as files and archive entries; uniqueZipEntryName also settles clashes
 * against the caller's set, so one set must serve all entries of an archive.
 */
#include "application/export/export_file_name.h"

#include <QRegularExpression>

QString safeExportFileName(const QString& name, const QString& fallback) {
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString safe = name;
    safe.replace(forbidden, QStringLiteral("_"));
    safe.replace(blanks, QStringLiteral(" "));
    safe = safe.trimmed();
    return safe.isEmpty() ? fallback : safe;
}

QString uniqueZipEntryName(const QString& tableName, QSet<QString>& used) {
    const QString name = safeExportFileName(tableName + QStringLiteral(".csv"), QStringLiteral("export.csv"));
    QString chosen = name;
    if (used.contains(chosen)) {
        // An empty table name gives ".csv", whose dot at index 0 counts as no extension, so a
        // second one becomes ".csv_1".
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString base = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        // Tables "a/b" and "a:b" both clean to "a_b.csv"; the second becomes "a_b_1.csv".
        for (int n = 1; used.contains(chosen); ++n) chosen = base + QLatin1Char('_') + QString::number(n) + extension;
    }
    used.insert(chosen);
    return chosen;
}
