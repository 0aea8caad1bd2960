#include "application/storage/temporary_files.h"

#include "application/storage/file_copy.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

QString ensureTemporaryDirectory() {
    QString folder = QDir::tempPath();
    // Qt gives no path for a TMPDIR that does not exist yet.
    if (folder.isEmpty()) folder = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    if (folder.isEmpty()) throw AppException(QStringLiteral("No temporary folder"));
    if (!QDir().mkpath(folder)) throw AppException(QStringLiteral("Cannot create folder: ") + folder);
    return folder;
}

TemporaryFileCopy::TemporaryFileCopy(const QString& source) {
    QTemporaryDir made(QDir(ensureTemporaryDirectory()).filePath(QStringLiteral("bq_import_XXXXXX")));
    if (!made.isValid()) throw AppException(QStringLiteral("Cannot create a temporary folder: ") + made.errorString());
    made.setAutoRemove(false);
    m_folder = made.path();
    const QString suffix = QFileInfo(source).suffix().toLower();
    m_path = QDir(m_folder).filePath(suffix.isEmpty() ? QStringLiteral("source") : QStringLiteral("source.") + suffix);
    try {
        copyFileBytes(source, m_path);
        const QString wal = source + QStringLiteral("-wal");
        if (QFileInfo(wal).isFile()) copyFileBytes(wal, m_path + QStringLiteral("-wal"));
    } catch (...) {
        QDir(m_folder).removeRecursively();
        throw;
    }
}

TemporaryFileCopy::~TemporaryFileCopy() { QDir(m_folder).removeRecursively(); }
