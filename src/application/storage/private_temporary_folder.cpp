/*
 * Provides a per-user working folder under the shared temporary folder: location() builds its name
 * from the user id, and path() creates it, checks it and narrows its permissions on every call.
 */
#include "application/storage/private_temporary_folder.h"

#include "application/storage/temporary_files.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString PrivateTemporaryFolder::location() {
    return QDir(ensureTemporaryDirectory()).filePath(QStringLiteral("brelloquin-%1").arg(::getuid()));
}

QString PrivateTemporaryFolder::path() {
    const uint uid = ::getuid();
    const QString folder = location();
    QFileInfo info(folder);
    // When mkdir() fails because another process made the folder in between, the second isDir()
    // accepts it, and the checks below still apply.
    if (!info.exists() && !QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        throw AppException(QStringLiteral("Cannot create folder: ") + folder);
    info = QFileInfo(folder);
    // Someone else's folder (or a link to one) under the shared temporary
    // folder must never receive a copy of a database.
    if (info.isSymLink() || !info.isDir() || info.ownerId() != uid)
        throw AppException(QStringLiteral("Temporary folder is not private: ") + folder);
    // Runs after the ownership check, and also on an existing folder, whose permissions may be
    // wider.
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw AppException(QStringLiteral("Cannot restrict folder: ") + folder);
    return folder;
}

bool PrivateTemporaryFolder::restrictFile(const QString& filePath) {
    return QFile::setPermissions(filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
