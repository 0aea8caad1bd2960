#include "data/sqlite/sqlite_private_copy.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_side_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A copy the folder's owner may read, write and remove, whatever the
// source's permissions.
void copyInto(const QString& source, const QString& target) {
    QFile file(source);
    if (!file.copy(target))
        throw AppException(QStringLiteral("Cannot copy %1 for a look at it: %2").arg(source, file.errorString()));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

std::shared_ptr<const SqlitePrivateCopy> SqlitePrivateCopy::whenNeeded(const QString& databasePath) {
    if (!SqliteSideFiles::logBeside(databasePath)) return nullptr;
    return std::make_shared<const SqlitePrivateCopy>(databasePath);
}

SqlitePrivateCopy::SqlitePrivateCopy(const QString& databasePath) {
    QTemporaryDir made(QDir::temp().filePath(QStringLiteral("bq_look_XXXXXX")));
    if (!made.isValid()) throw AppException(QStringLiteral("Cannot create a temporary folder: ") + made.errorString());
    made.setAutoRemove(false);
    m_folder = made.path();
    // The copy keeps the file's name: texts of the library name it.
    m_path = QDir(m_folder).filePath(QFileInfo(databasePath).fileName());
    try {
        copyInto(databasePath, m_path);
        const QString wal = databasePath + QStringLiteral("-wal");
        if (QFileInfo(wal).isFile()) copyInto(wal, m_path + QStringLiteral("-wal"));
    } catch (...) {
        QDir(m_folder).removeRecursively();
        throw;
    }
}

SqlitePrivateCopy::~SqlitePrivateCopy() { QDir(m_folder).removeRecursively(); }
