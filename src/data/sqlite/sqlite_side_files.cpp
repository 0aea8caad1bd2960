#include "data/sqlite/sqlite_side_files.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString walOf(const QString& path) { return path + QStringLiteral("-wal"); }
QString shmOf(const QString& path) { return path + QStringLiteral("-shm"); }
QString journalOf(const QString& path) { return path + QStringLiteral("-journal"); }

}  // namespace

SqliteSideFiles::SqliteSideFiles(QString databasePath)
    : m_path(std::move(databasePath)), m_hadWal(QFileInfo::exists(walOf(m_path))),
      m_hadShm(QFileInfo::exists(shmOf(m_path))), m_hadJournal(QFileInfo::exists(journalOf(m_path))) {}

void SqliteSideFiles::removeEmptyMadeSince() const {
    // The "-shm" only indexes the "-wal": they go together or not at all.
    if (!m_hadWal && !m_hadShm && QFileInfo(walOf(m_path)).size() == 0) {
        QFile::remove(walOf(m_path));
        QFile::remove(shmOf(m_path));
    }
    const QFileInfo journal(journalOf(m_path));
    if (!m_hadJournal && journal.exists() && journal.size() == 0) QFile::remove(journal.filePath());
}
