#include "application/security/staged_db_file.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace {

const QString kWalSuffix = QStringLiteral("-wal");
const QString kShmSuffix = QStringLiteral("-shm");
// Left by a connection that wrote the file in rollback-journal mode (an
// attached copy target) and failed before its transaction ended.
const QString kJournalSuffix = QStringLiteral("-journal");

void removeIfPresent(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return;
    QFile file(path);
    if (!file.remove()) throw AppException(QStringLiteral("Cannot delete file: %1 (%2)").arg(path, file.errorString()));
}

// The temporary name's pattern: the final file's name, a dot, six letters or
// digits in place of QTemporaryFile's "XXXXXX", ".part", and a companion
// suffix SQLite may have added.
QRegularExpression temporaryNamePattern(const QString& targetName) {
    return QRegularExpression(QStringLiteral("\\A") + QRegularExpression::escape(targetName) +
                              QStringLiteral("\\.[A-Za-z0-9]{6}\\.part(?:-wal|-shm|-journal)?\\z"));
}

// Temporary files of earlier copies to the same final path that never got to
// remove them (the process was killed). Only names of our own pattern for
// this target are touched; one that cannot be removed is left for the next
// time rather than failing this copy.
void removeStaleTemporaries(const QDir& folder, const QString& targetName) {
    const QRegularExpression own = temporaryNamePattern(targetName);
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (own.match(name).hasMatch()) QFile::remove(folder.filePath(name));
    }
}

}  // namespace

StagedDbFile::StagedDbFile(QString targetPath) : m_targetPath(std::move(targetPath)) {
    const QFileInfo target(m_targetPath);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder)) throw AppException(QStringLiteral("Cannot create folder: ") + folder);

    removeStaleTemporaries(QDir(folder), target.fileName());

    // Beside the final file, so the closing rename stays on one file system
    // and cannot leave a partly copied file behind.
    QTemporaryFile temp(QDir(folder).filePath(target.fileName() + QStringLiteral(".XXXXXX.part")));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        throw AppException(QStringLiteral("Cannot create a file in folder: %1 (%2)").arg(folder, temp.errorString()));
    }
    m_tempPath = temp.fileName();
    temp.close();
}

StagedDbFile::~StagedDbFile() {
    if (m_committed) return;
    try {
        removeTemporary();
    } catch (const AppException&) {
        // A destructor must not throw; the leftover carries a ".part" name and
        // is never taken for a database.
    }
}

void StagedDbFile::removeTemporary() const {
    removeIfPresent(m_tempPath);
    removeIfPresent(m_tempPath + kWalSuffix);
    removeIfPresent(m_tempPath + kShmSuffix);
    removeIfPresent(m_tempPath + kJournalSuffix);
}

void StagedDbFile::commit() {
    // Every connection is closed, so what companions remain hold nothing.
    removeIfPresent(m_tempPath + kWalSuffix);
    removeIfPresent(m_tempPath + kShmSuffix);
    removeIfPresent(m_tempPath + kJournalSuffix);
    removeIfPresent(m_targetPath + kWalSuffix);
    removeIfPresent(m_targetPath + kShmSuffix);

    std::error_code error;
    std::filesystem::rename(std::filesystem::path(m_tempPath.toStdU16String()),
                            std::filesystem::path(m_targetPath.toStdU16String()), error);
    if (error) {
        throw AppException(QStringLiteral("Cannot move the new database file into place: %1 (%2)")
                               .arg(m_targetPath, QString::fromStdString(error.message())));
    }
    m_committed = true;
}
