/*
 * Cleans and normalises path text without resolving symbolic links, so a link and its target get
 * different keys.
 */
#include "application/db/db_path_utils.h"

#include <QDir>
#include <QFileInfo>

QString sanitizePath(const QString& path) {
    QString out = path.trimmed();
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    return out;
}

QString normalizePathKey(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return QDir::cleanPath(absolute.isEmpty() ? path : absolute);
}
