#include "data/sqlite/sqlite_side_files.h"

#include <QFile>
#include <QFileInfo>

#include <array>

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

bool SqliteSideFiles::logBeside(const QString& databasePath) {
    return QFileInfo::exists(walOf(databasePath)) || QFileInfo::exists(shmOf(databasePath));
}

SqliteSideFiles::Journal SqliteSideFiles::journalBeside(const QString& databasePath) {
    // The first bytes of every header SQLite writes into a rollback journal.
    static constexpr std::array<unsigned char, 8> kMagic{0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    QFile journal(journalOf(databasePath));
    if (!journal.exists()) return Journal::none;
    // One that cannot be read is no less in the way.
    if (!journal.open(QIODevice::ReadOnly)) return Journal::damaged;
    const QByteArray head = journal.read(qint64(kMagic.size()));
    if (head.isEmpty() || head.at(0) == '\0') return Journal::none;
    if (head.size() < qsizetype(kMagic.size())) return Journal::damaged;
    for (std::size_t i = 0; i < kMagic.size(); ++i)
        if (static_cast<unsigned char>(head.at(qsizetype(i))) != kMagic[i]) return Journal::damaged;
    return Journal::unfinished;
}
