#include "application/db/db_file_name_claim.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Far beyond any folder a person keeps; ends a loop over a folder in which
// no file can be created for another reason than an existing name.
constexpr int kClaimMaxNumber = 100000;

}  // namespace

DbFileNameClaim::DbFileNameClaim(const QString& folder, const QString& fileName) {
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw AppException(QStringLiteral("Cannot create folder: ") + folder);
    const QDir dir(folder);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 0; n <= kClaimMaxNumber; ++n) {
        const QString candidate =
            n == 0 ? dir.filePath(fileName) : dir.filePath(base + QLatin1Char('_') + QString::number(n) + extension);
        // A name whose file is gone but whose log is still there is not
        // free: a database made under it would read that log as its own.
        if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral("-wal"))) continue;
        QFile file(candidate);
        // O_EXCL: of two jobs that chose the same name, one creates it.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            m_path = candidate;
            return;
        }
        if (!QFileInfo::exists(candidate)) {
            throw AppException(QStringLiteral("Cannot create file: %1 (%2)").arg(candidate, file.errorString()));
        }
    }
    throw AppException(QStringLiteral("Cannot create file: no free name for ") + dir.filePath(fileName));
}

DbFileNameClaim::~DbFileNameClaim() {
    if (m_kept || m_path.isEmpty()) return;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(m_path + QLatin1String(suffix));
    QFile::remove(m_path);
}
