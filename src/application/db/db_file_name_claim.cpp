#include "application/db/db_file_name_claim.h"

#include "application/application_log_category.h"
#include "application/security/staged_db_file.h"
#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {

// Far beyond any folder a person keeps; ends a loop over a folder in which
// no file can be created for another reason than an existing name.
constexpr int kClaimMaxNumber = 100000;

// The claim's lock: held only by a live owner; an age never makes it
// stale, a lock file whose process has ended does.
std::unique_ptr<QLockFile> claimLock(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path + DbFileNameClaim::kLockSuffix);
    lock->setStaleLockTime(0);
    return lock;
}

// Held briefly, across processes, by a sweep while it looks at one claim
// and by a claim while it lets its own go (keep() or the end): a sweep
// never takes, as an ended job's, the lock a claim released a moment ago
// over a file that is now its caller's.
class ClaimGuard {
public:
    explicit ClaimGuard(const QString& claimedPath)
        : m_lock(QFileInfo(claimedPath).dir().filePath(QStringLiteral(".claim-guard"))) {
        m_lock.setStaleLockTime(0);
        m_held = m_lock.lock();
    }
    ~ClaimGuard() {
        if (m_held) m_lock.unlock();
    }
    ClaimGuard(const ClaimGuard&) = delete;
    ClaimGuard& operator=(const ClaimGuard&) = delete;
    bool held() const { return m_held; }

private:
    QLockFile m_lock;
    bool m_held = false;
};

void claimRemoveSet(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(path + QLatin1String(suffix));
    QFile::remove(path);
}

}  // namespace

void DbFileNameClaim::sweep(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    // Staged builds first: an ended claim's build is of an ended owner too.
    StagedDbFile::sweepFolder(folder);
    const QStringList locks = dir.entryList({QStringLiteral("*") + kLockSuffix},
                                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : locks) {
        const QString claimed = dir.filePath(name.chopped(kLockSuffix.size()));
        const ClaimGuard guard(claimed);
        if (!guard.held()) continue;
        // Gone meanwhile: let go by its claim; what it named is the caller's.
        if (!QFileInfo::exists(claimed + kLockSuffix)) continue;
        const std::unique_ptr<QLockFile> lock = claimLock(claimed);
        if (!lock->tryLock(0)) continue;
        // Only the empty name an ended claim made goes; a file with content
        // may be a finished database and stays.
        const QFileInfo info(claimed);
        if (info.isFile() && info.size() == 0) {
            claimRemoveSet(claimed);
            qCInfo(lcApplication) << "removed a claimed name left by an ended job:" << claimed;
        }
        lock->unlock();
    }
}

DbFileNameClaim::DbFileNameClaim(const QString& folder, const QString& fileName) {
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw AppException(QStringLiteral("Cannot create folder: ") + folder);
    sweep(folder);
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
        // The lock is taken before the file exists, so no sweep ever sees
        // the file without its owner.
        std::unique_ptr<QLockFile> lock = claimLock(candidate);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) continue;
            throw AppException(QStringLiteral("Cannot create file: ") + candidate + kLockSuffix);
        }
        QFile file(candidate);
        // O_EXCL: of two jobs that chose the same name, one creates it.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            m_path = candidate;
            m_lock = std::move(lock);
            return;
        }
        lock->unlock();
        if (!QFileInfo::exists(candidate)) {
            throw AppException(QStringLiteral("Cannot create file: %1 (%2)").arg(candidate, file.errorString()));
        }
    }
    throw AppException(QStringLiteral("Cannot create file: no free name for ") + dir.filePath(fileName));
}

DbFileNameClaim::~DbFileNameClaim() {
    if (!m_lock) return;
    const ClaimGuard guard(m_path);
    if (!m_kept) claimRemoveSet(m_path);
    m_lock->unlock();
}

void DbFileNameClaim::keep() {
    m_kept = true;
    if (!m_lock) return;
    const ClaimGuard guard(m_path);
    m_lock->unlock();
    m_lock.reset();
}
