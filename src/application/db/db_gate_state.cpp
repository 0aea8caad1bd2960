#include "application/db/db_gate_state.h"

#include "application/application_log_category.h"
#include "application/db/db_file_name_claim.h"
#include "application/db/db_file_work.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_open_work.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "application/storage/private_temporary_folder.h"
#include "application/storage/temporary_files.h"
#include "core/errors/app_exception.h"
#include "core/errors/storage_error_messages.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_private_copy.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>
#include <functional>

#include <QCoro/QCoroFuture>

DbGateState::DbGateState(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_store(*m_env.prefs), m_bootstrapper(*m_env.prefs) {
    if (!m_env.messages) m_env.messages = std::make_shared<DbGateMessages>();
    DbGateCloud::Host host;
    host.prefs = m_env.prefs;
    host.credentials = m_env.credentials;
    host.sessions = m_env.sessions;
    host.messages = m_env.messages;
    host.clock = m_env.clock;
    host.location = m_env.location;
    host.databasesFolder = [this] { return databasesFolder(); };
    host.entries = [this] { return m_entries; };
    host.replaceEntries = [this](QList<DbEntry> entries) {
        m_entries = std::move(entries);
        emit changed();
    };
    host.listLoading = [this] { return m_loadingList; };
    host.reloadLocalList = [this] { return loadDbList(); };
    host.setPageError = [this](QString text) { setError(std::move(text)); };
    host.dialogs = m_env.dialogs;
    m_cloud = new DbGateCloud(std::move(host), this);
    connect(m_cloud, &DbGateCloud::changed, this, &DbGateState::changed);
    m_fileJobs = new DbGateJobs(this);
    connect(m_fileJobs, &DbGateJobs::changed, this, &DbGateState::fileJobsChanged);
}

DbGateState::~DbGateState() = default;

QString DbGateState::databasesFolder() const {
    return QDir(m_env.documentsFolder ? m_env.documentsFolder() : QString()).filePath(QStringLiteral("databases"));
}

QString DbGateState::exportsFolder() const {
    return QDir(m_env.documentsFolder ? m_env.documentsFolder() : QString()).filePath(QStringLiteral("exports"));
}

DbGateState::FileJob DbGateState::beginFileJob(const QString& headline) {
    DbGateJob row;
    row.upload = false;
    row.headline = headline;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    return {m_fileJobs->begin(row, [stop] { stop->store(true); }), stop};
}

void DbGateState::endFileJob(int id) { m_fileJobs->end(id); }

void DbGateState::cancelFileJob(int id) { m_fileJobs->cancel(id); }

void DbGateState::setBusy(bool busy) {
    m_busy = busy;
    emit changed();
}

void DbGateState::setError(std::optional<QString> error) {
    m_error = std::move(error);
    emit changed();
}

QCoro::Task<> DbGateState::initGate() {
    QPointer<DbGateState> self(this);
    // The open database was just closed because its file could not be read:
    // say so, and do not open it again by itself.
    const bool lost = m_env.sessions && m_env.sessions->takeLostNotice();
    m_cloud->startCloudRefresh();
    co_await loadDbList();
    if (!self) co_return;
    if (lost) {
        m_autoOpenTried = true;
        setError(StorageErrorMessages::current().databaseClosedUnreadable());
        setBusy(false);
        co_return;
    }
    const bool opened = co_await tryAutoOpen();
    if (!self || opened || !m_cloud->shouldLoadGateCloudData()) co_return;
    // Not awaited: the cards show while the links and the list load.
    m_cloud->loadCloudLinks();
    m_cloud->loadCloudList();
}

QCoro::Task<> DbGateState::loadDbList() {
    // Once per gate: what killed installs, imports and downloads left in
    // the folder (a finished database whose entry was promised is listed),
    // and the working copies of killed imports and cloud dumps and the
    // private copies of killed looks at a file, that no live job holds.
    if (!m_folderSwept) {
        m_folderSwept = true;
        const std::function<void()> sweeps[] = {
            [this] { DbFileNameClaim::listPromised(databasesFolder(), m_store); },
            [] { TemporaryFileCopy::sweep(); },
            [] { SqlitePrivateCopy::sweep(); },
            [] {
                if (QFileInfo(PrivateTemporaryFolder::location()).isDir())
                    StagedDbFile::sweepFolder(PrivateTemporaryFolder::path());
            },
        };
        for (const std::function<void()>& sweep : sweeps) {
            try {
                sweep();
            } catch (const std::exception&) {
            }
        }
    }
    const QDir databases(databasesFolder());
    const DbCipherService cipher;
    // Read again and written back at once: an entry another process adds
    // meanwhile is not written over.
    m_entries = m_store.changeDbList([&](QList<DbEntry>& stored) {
        QList<DbEntry> kept;
        bool changedList = false;
        for (const DbEntry& entry : std::as_const(stored)) {
            const QString path = sanitizePath(entry.path());
            if (path.isEmpty()) {
                changedList = true;
                continue;
            }
            if (QFileInfo(path).isFile()) {
                kept.append(entry);
                continue;
            }
            const QFileInfo info(path);
            const QString moved = databases.filePath(info.fileName());
            if (QFileInfo(moved).isFile()) {
                kept.append(entry.copyWith({.path = moved}));
                changedList = true;
                continue;
            }
            const QString converted = databases.filePath(info.completeBaseName() + QStringLiteral(".bq"));
            if (cipher.isLegacyPath(path) && QFileInfo(converted).isFile()) {
                kept.append(entry.copyWith({.path = converted}));
                changedList = true;
                continue;
            }
            changedList = true;
        }
        stored = kept;
        return changedList;
    });
    m_loadingList = false;
    emit changed();
    co_return;
}

std::optional<QString> DbGateState::resolveDbPath(const QString& rawPath) const {
    const QString path = sanitizePath(rawPath);
    if (path.isEmpty()) return std::nullopt;
    if (QFileInfo(path).isFile()) return path;
    const QDir databases(databasesFolder());
    const QFileInfo info(path);
    const QString moved = databases.filePath(info.fileName());
    if (QFileInfo(moved).isFile()) return moved;
    if (DbCipherService().isLegacyPath(path)) {
        const QString converted = databases.filePath(info.completeBaseName() + QStringLiteral(".bq"));
        if (QFileInfo(converted).isFile()) return converted;
    }
    return std::nullopt;
}

QCoro::Task<bool> DbGateState::tryAutoOpen() {
    if (m_autoOpenTried) co_return false;
    m_autoOpenTried = true;
    const QUrl location = m_env.location ? m_env.location() : QUrl();
    if (QUrlQuery(location).queryItemValue(QStringLiteral("mode")) == QLatin1String("pick")) {
        m_store.setLastOpenOk(false);
        setBusy(false);
        co_return false;
    }
    QPointer<DbGateState> self(this);
    try {
        if (!m_store.loadLastOpenOk()) {
            setBusy(false);
            co_return false;
        }
        const std::optional<QString> stored = m_store.loadPath();
        if (!stored || stored->trimmed().isEmpty()) {
            setBusy(false);
            m_store.setLastOpenOk(false);
            co_return false;
        }
        const std::optional<QString> resolved = resolveDbPath(*stored);
        if (!resolved) {
            m_store.clearLastPath();
            m_store.setLastOpenOk(false);
            setBusy(false);
            co_return false;
        }
        LastDbStore store(*m_env.prefs);
        const bool opened = co_await openDb(*resolved);
        if (!opened) store.setLastOpenOk(false);
        const QString resolvedKey = normalizePathKey(*resolved);
        if (resolvedKey != normalizePathKey(*stored)) store.saveLastPath(resolvedKey);
        co_return opened;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) {
            setError(text);
            setBusy(false);
        }
        co_return false;
    }
}

void DbGateState::recordLegacyMove(const QString& legacyPath, const QString& target,
                                   const std::optional<DbEntry>& entry) {
    if (entry) {
        m_entries = m_store.updateDbEntry(entry->copyWith({.path = target}));
        emit changed();
    }
    const std::optional<QString> last = m_store.loadPath();
    if (last && normalizePathKey(*last) == normalizePathKey(legacyPath)) {
        const QString key = normalizePathKey(target);
        m_store.saveLastPath(key);
        m_bootstrapper.saveLastPath(key);
    }
}

QCoro::Task<bool> DbGateState::openDb(const QString& rawPath) {
    m_error.reset();
    setBusy(true);
    const QString path = sanitizePath(rawPath);
    if (!QFileInfo(path).isFile()) {
        m_store.clearLastPath();
        m_store.setLastOpenOk(false);
        m_error = m_env.messages->fileNotFound(path);
        setBusy(false);
        co_return false;
    }

    QPointer<DbGateState> self(this);
    // Kept for use after the page has gone: none of these point into it.
    PreferenceStore& prefs = *m_env.prefs;
    DbSessionProvider& sessions = *m_env.sessions;
    const LastDbStore store(prefs);
    const DbBootstrapper bootstrapper(prefs);
    std::shared_ptr<SqliteDb> db;
    bool published = false;
    try {
        const QString key = normalizePathKey(path);
        std::optional<DbEntry> entry;
        for (const DbEntry& candidate : m_entries) {
            if (normalizePathKey(candidate.path()) == key) {
                entry = candidate;
                break;
            }
        }

        const std::shared_ptr<const DbGateMessages> messages = m_env.messages;
        // A legacy file may be converted or copied first, a long job that
        // shows its row with Cancel while it runs.
        std::optional<FileJob> job;
        if (DbCipherService().isLegacyPath(path)) {
            const QString title =
                entry && !entry->name().isEmpty() ? entry->name() : QFileInfo(path).completeBaseName();
            job = beginFileJob(tr("Converting “%1”…").arg(title));
        }
        const std::shared_ptr<std::atomic<bool>> stop = job ? job->stop : nullptr;
        DbOpenWork::Proceed proceed;
        if (stop) proceed = [stop] { return !stop->load(); };
        // Made before the co_await: a lambda temporary inside a co_await
        // expression is destroyed twice by some compilers.
        QFuture<DbOpenWork> running =
            CipherWork::run([path, messages, proceed] { return DbOpenWork::run(path, *messages, proceed); });
        DbOpenWork work = co_await running;
        db = work.db;
        if (!self) {
            if (db) db->dispose();
            co_return false;
        }
        if (job) endFileJob(job->id);
        if (work.legacy.handled) recordLegacyMove(path, work.legacy.openPath, entry);
        // Stopped by the user: the gate stays as it was, with no error.
        if (work.cancelled()) {
            setBusy(false);
            co_return false;
        }
        if (work.error) std::rethrow_exception(work.error);
        const QString openPath = work.legacy.openPath;
        const bool deleteLegacy = work.legacy.converted && normalizePathKey(openPath) != key;
        // The link of the file: a pending one is finished now, and the
        // entry's copy follows the file.
        m_cloud->finishLinkOnOpen(openPath, *db);

        // What the user has open over the previous database is left first;
        // kept, the previous database stays open and this one is not.
        std::optional<QString> name;
        if (entry && !entry->name().isEmpty()) name = entry->name();
        // Made before the co_await: a temporary inside a co_await expression
        // is destroyed twice by some compilers.
        QCoro::Task<DbSessionProvider::Replacement> replacing =
            sessions.replaceOpen(std::make_shared<DbSession>(openPath, work.schemaVersion, db, name));
        const DbSessionProvider::Replacement replaced = co_await std::move(replacing);
        if (!replaced.done) {
            db->dispose();
            if (self) setBusy(false);
            co_return false;
        }
        // The previous database's handle is gone whatever its close said
        // (what it could not give back, a lease, goes back at the next sync).
        if (replaced.closeFailure)
            qCWarning(lcApplication) << "Closing the previous database failed:" << errorText(replaced.closeFailure);
        published = true;

        const QString openKey = normalizePathKey(openPath);
        bootstrapper.saveLastPath(openKey);
        store.saveLastPath(openKey);
        store.setLastOpenOk(true);
        if (deleteLegacy) {
            try {
                DbCipherService().deleteWithSidecars(path);
            } catch (...) {
                // The converted file is open; a legacy file left behind does no harm.
            }
        }
        if (self) {
            setBusy(false);
            // Navigating may delete the page and this object with it.
            const auto navigate = m_env.navigate;
            if (navigate) navigate(QStringLiteral("/entities"));
        }
        co_return true;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // Once published, the handle belongs to the session.
        if (db && !published) db->dispose();
        if (text.contains(QLatin1String("DB file does not exist"))) {
            store.clearLastPath();
            store.setLastOpenOk(false);
        }
        if (self) {
            m_error = text;
            setBusy(false);
        }
        co_return false;
    }
}

std::shared_ptr<SqliteDb> DbGateState::openSqliteForPath(const QString& path) const {
    return DbCipherService().openAuto(path, *m_env.messages);
}

void DbGateState::setDbTitle(const QString& path, const QString& title) const {
    DbFileWork::writeTitle(path, title, *m_env.messages);
}

void DbGateState::reorderDbEntries(int from, int to) {
    const int n = int(m_entries.size());
    if (from < 0 || from >= n || to < 0 || to > n || from == to) return;
    QList<DbEntry> entries = m_entries;
    const DbEntry moved = entries.takeAt(from);
    const int at = from < to ? to - 1 : to;
    // The card that now follows the moved one, if any: the stored list,
    // which may hold entries another process added, is reordered the same
    // way by ids.
    const std::optional<QString> before =
        at < entries.size() ? std::optional<QString>(entries.at(at).id()) : std::nullopt;
    m_entries = m_store.changeDbList([&](QList<DbEntry>& stored) {
        const qsizetype index = std::find_if(stored.cbegin(), stored.cend(),
                                             [&](const DbEntry& entry) { return entry.id() == moved.id(); }) -
                                stored.cbegin();
        if (index >= stored.size()) {
            // Not stored (the list was lost): the page's order, with what
            // another process stored kept after it.
            QList<DbEntry> ordered = entries;
            ordered.insert(at, moved);
            for (const DbEntry& entry : std::as_const(stored)) {
                if (std::none_of(ordered.cbegin(), ordered.cend(),
                                 [&](const DbEntry& own) { return own.id() == entry.id(); }))
                    ordered.append(entry);
            }
            stored = ordered;
            return true;
        }
        const DbEntry taken = stored.takeAt(index);
        qsizetype target = stored.size();
        if (before) {
            for (qsizetype i = 0; i < stored.size(); ++i) {
                if (stored.at(i).id() == *before) {
                    target = i;
                    break;
                }
            }
        }
        stored.insert(target, taken);
        return true;
    });
    emit changed();
}
