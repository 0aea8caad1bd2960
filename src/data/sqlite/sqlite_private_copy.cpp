#include "data/sqlite/sqlite_private_copy.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_side_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

namespace {

const QString kFolderPrefix = QStringLiteral("bq_look_");

// The platform's temporary folder, made when missing.
QString temporaryParent() {
    const QString parent = QDir::tempPath();
    if (parent.isEmpty() || !QDir().mkpath(parent))
        throw AppException(QStringLiteral("Cannot create a temporary folder: ") + parent);
    return parent;
}

}  // namespace

QStringList SqlitePrivateCopy::sweep() { return OwnedTemporaryFolder::sweep(temporaryParent(), kFolderPrefix); }

SqlitePrivateCopy::SqlitePrivateCopy(const QString& databasePath)
    : m_folder((sweep(), temporaryParent()), kFolderPrefix) {
    // The copy keeps the file's name: texts of the library name it. A
    // failed copy leaves with the folder.
    m_path = QDir(folder()).filePath(QFileInfo(databasePath).fileName());
    copyInto(databasePath, m_path);
    const QString wal = databasePath + QStringLiteral("-wal");
    if (QFileInfo(wal).isFile()) copyInto(wal, m_path + QStringLiteral("-wal"));
}

SqlitePrivateCopy::~SqlitePrivateCopy() = default;
