#include "application/db/db_file_name_claim.h"

#include "application/application_log_category.h"
#include "application/db/db_entry.h"
#include "application/db/db_path_utils.h"
#include "application/db/last_db_store.h"
#include "application/security/staged_db_file.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"
#include "core/utils/date_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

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

DbFileNameClaim::StepPause& claimStepPause() {
    static DbFileNameClaim::StepPause pause;
    return pause;
}

void claimPauseAt(DbFileNameClaim::Step step, const QString& path) {
    if (const DbFileNameClaim::StepPause& pause = claimStepPause()) pause(step, path);
}

void claimRemoveSet(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) QFile::remove(path + QLatin1String(suffix));
    QFile::remove(path);
    QFile::remove(path + DbFileNameClaim::kListingSuffix);
}

constexpr QDir::Filters kClaimFolderFiles = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
const QString kTakeoverSuffix = QStringLiteral(".rmlock");

bool claimEmptyFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && info.size() == 0;
}

// A lock takeover's trace (QLockFile's ".rmlock") whose taker has ended;
// locking it succeeds only then, and letting it go removes it.
bool takeoverTraceTaken(QLockFile& trace) {
    trace.setStaleLockTime(0);
    return trace.tryLock(0);
}

// Empty files whose claim a killed sweep's takeover removed: the trace of
// the takeover is there, the claim is not.
void sweepTakeoverTraces(const QDir& dir) {
    const QString claimTrace = DbFileNameClaim::kLockSuffix + kTakeoverSuffix;
    for (const QString& name : dir.entryList({QStringLiteral("*") + kTakeoverSuffix}, kClaimFolderFiles)) {
        const QString tracePath = dir.filePath(name);
        if (name.endsWith(claimTrace)) {
            const QString claimed = dir.filePath(name.chopped(claimTrace.size()));
            const ClaimGuard guard(claimed);
            if (!guard.held()) continue;
            QLockFile trace(tracePath);
            if (!takeoverTraceTaken(trace)) continue;
            if (!QFileInfo::exists(claimed + DbFileNameClaim::kLockSuffix) && claimEmptyFile(claimed)) {
                claimRemoveSet(claimed);
                qCInfo(lcApplication) << "removed a claimed name whose claim a killed sweep dropped:" << claimed;
            }
            trace.unlock();
            continue;
        }
        QLockFile trace(tracePath);
        if (takeoverTraceTaken(trace)) trace.unlock();
    }
}

// The temporary files of promises being written (QSaveFile's
// "<name>.listing.XXXXXX") whose writer has ended: a promise is written
// only under its name's claim, so one without a live claim is stale.
void sweepPromiseTemporaries(const QDir& dir) {
    static const QRegularExpression temporary(QStringLiteral("\\A(.+)") +
                                              QRegularExpression::escape(DbFileNameClaim::kListingSuffix) +
                                              QStringLiteral("\\.[A-Za-z0-9]{6}\\z"));
    for (const QString& name :
         dir.entryList({QStringLiteral("*") + DbFileNameClaim::kListingSuffix + QStringLiteral(".*")}, kClaimFolderFiles)) {
        const QRegularExpressionMatch match = temporary.match(name);
        if (!match.hasMatch()) continue;
        const QString claimed = dir.filePath(match.captured(1));
        const ClaimGuard guard(claimed);
        if (!guard.held()) continue;
        const std::unique_ptr<QLockFile> lock = claimLock(claimed);
        if (QFileInfo::exists(claimed + DbFileNameClaim::kLockSuffix) && !lock->tryLock(0)) continue;
        QFile::remove(dir.filePath(name));
        qCInfo(lcApplication) << "removed a promise an ended job was writing:" << dir.filePath(name);
        if (lock->isLocked()) lock->unlock();
    }
}

// The entry a promise names; one that cannot be read still lists the file,
// under its file name.
DbEntry claimPromisedEntry(const QString& listingPath, const QString& claimed) {
    QFile file(listingPath);
    if (file.open(QIODevice::ReadOnly)) {
        const nlohmann::ordered_json parsed = BoundedJson::parseText(QString::fromUtf8(file.readAll()));
        if (!parsed.is_discarded() && parsed.is_object())
            return DbEntry::fromJson(parsed).copyWith({.path = claimed});
    }
    return DbEntry(QString::number(QDateTime::currentMSecsSinceEpoch()), QFileInfo(claimed).completeBaseName(),
                   claimed, nowIso());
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
        claimPauseAt(Step::SweepFoundClaim, claimed);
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
    sweepPromiseTemporaries(dir);
    sweepTakeoverTraces(dir);
}

void DbFileNameClaim::listPromised(const QString& folder, const LastDbStore& store) {
    sweep(folder);
    const QDir dir(folder);
    if (!dir.exists()) return;
    for (const QString& name : dir.entryList({QStringLiteral("*") + kListingSuffix}, kClaimFolderFiles)) {
        const QString claimed = dir.filePath(name.chopped(kListingSuffix.size()));
        const ClaimGuard guard(claimed);
        if (!guard.held()) continue;
        const std::unique_ptr<QLockFile> lock = claimLock(claimed);
        // A live job lists its file itself.
        if (!lock->tryLock(0)) continue;
        const QFileInfo info(claimed);
        if (info.isFile() && info.size() > 0) {
            const DbEntry promised = claimPromisedEntry(dir.filePath(name), claimed);
            const QString key = normalizePathKey(claimed);
            store.changeDbList([&](QList<DbEntry>& entries) {
                for (const DbEntry& entry : std::as_const(entries)) {
                    if (normalizePathKey(sanitizePath(entry.path())) == key) return false;
                }
                entries.append(promised);
                return true;
            });
            QFile::remove(dir.filePath(name));
            qCInfo(lcApplication) << "listed a database a killed job had finished:" << claimed;
        } else {
            // Never finished: the name goes with its promise.
            if (claimEmptyFile(claimed)) claimRemoveSet(claimed);
            QFile::remove(dir.filePath(name));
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
        claimPauseAt(Step::NameSeenFree, candidate);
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
            claimPauseAt(Step::NameTaken, candidate);
            return;
        }
        lock->unlock();
        if (!QFileInfo::exists(candidate)) {
            throw AppException(QStringLiteral("Cannot create file: %1 (%2)").arg(candidate, file.errorString()));
        }
    }
    throw AppException(QStringLiteral("Cannot create file: no free name for ") + dir.filePath(fileName));
}

void DbFileNameClaim::pauseAtStepsForTests(StepPause pause) { claimStepPause() = std::move(pause); }

DbFileNameClaim::~DbFileNameClaim() {
    if (!m_lock) return;
    const ClaimGuard guard(m_path);
    if (!m_kept) claimRemoveSet(m_path);
    m_lock->unlock();
}

void DbFileNameClaim::promiseEntry(const DbEntry& entry) {
    QSaveFile file(m_path + kListingSuffix);
    const QByteArray text = QByteArray::fromStdString(entry.copyWith({.path = m_path}).toJson().dump());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw AppException(
            QStringLiteral("Cannot create file: %1 (%2)").arg(m_path + kListingSuffix, file.errorString()));
}

void DbFileNameClaim::keep() { release(true); }

void DbFileNameClaim::keepPromised() { release(false); }

void DbFileNameClaim::release(bool promiseStored) {
    m_kept = true;
    if (!m_lock) return;
    const ClaimGuard guard(m_path);
    // The entry is stored: nothing is left to list.
    if (promiseStored) QFile::remove(m_path + kListingSuffix);
    m_lock->unlock();
    m_lock.reset();
}
