// The gate's import and export of database files and the file names they use.

#include "application/db/db_file_name_claim.h"
#include "application/db/db_file_work.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_path_utils.h"
#include "application/security/db_cipher_service.h"
#include "application/storage/temporary_files.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_integrity_check.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <QCoro/QCoroFuture>

QString DbGateState::safeFileName(const QString& title) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9\u0430-\u044f\u0451]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString name = title.toLower();
    name.replace(other, QStringLiteral("_"));
    name.replace(underscores, QStringLiteral("_"));
    if (name.startsWith(QLatin1Char('_'))) name.remove(0, 1);
    if (name.endsWith(QLatin1Char('_'))) name.chop(1);
    return name.isEmpty() ? QStringLiteral("db") : name;
}

QCoro::Task<std::optional<QString>> DbGateState::askDbName(QString initial, bool isRename) {
    // The dialog runs an event loop in which the gate may go: the dialogs
    // stay for its length.
    const std::shared_ptr<DbGateDialogs> dialogs = m_env.dialogs;
    if (!dialogs) co_return std::nullopt;
    const std::optional<QString> typed = dialogs->askName(initial, isRename);
    if (!typed) co_return std::nullopt;
    const QString name = typed->trimmed();
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

QCoro::Task<> DbGateState::importDb() {
    QPointer<DbGateState> self(this);
    m_error.reset();
    setBusy(true);
    try {
        co_await loadDbList();
        if (!self) co_return;
        const std::shared_ptr<DbGateDialogs> dialogs = m_env.dialogs;
        const std::optional<QString> picked = dialogs ? dialogs->pickDatabaseFile() : std::nullopt;
        if (!self) co_return;
        if (!picked || picked->isEmpty()) {
            setBusy(false);
            co_return;
        }
        const QString source = sanitizePath(*picked);
        const std::optional<QString> name = co_await askDbName(QFileInfo(source).completeBaseName());
        if (!self) co_return;
        if (!name) {
            setBusy(false);
            co_return;
        }
        const QString target = co_await createInternalDb(*name, source);
        if (!self) co_return;
        // On success this publishes the database and leaves the page.
        co_await openDb(target);
        if (!self) co_return;
        co_await loadDbList();
    } catch (const IntegrityCheckCancelled&) {
        // Stopped by the user: nothing to report.
        if (self) setBusy(false);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) {
            m_error = text;
            setBusy(false);
        }
    }
}

QCoro::Task<QString> DbGateState::createInternalDb(QString name, QString source) {
    QPointer<DbGateState> self(this);
    const QString folder = databasesFolder();
    const DbCipherService cipher;
    // The name is taken now, as an empty file, so an install or another
    // import of the same title meanwhile takes the next one; the claim
    // deletes the file on every path that does not keep it.
    DbFileNameClaim claim(folder, cipher.buildEncryptedFileName(safeFileName(name)));
    const QString target = claim.path();

    // Kept for use after the page has gone: the new file gets its entry or
    // is removed either way.
    const LastDbStore store(*m_env.prefs);
    // Promised before the copy moves into place: a kill before the entry is
    // stored leaves the finished copy to be listed at the next start.
    const DbEntry entry(QString::number(QDateTime::currentMSecsSinceEpoch()), name, target, nowIso());
    claim.promiseEntry(entry);
    const std::shared_ptr<const DbGateMessages> messages = m_env.messages;
    const FileJob job = beginFileJob(tr("Importing “%1”…").arg(name));
    const std::shared_ptr<std::atomic<bool>> stop = job.stop;
    QFuture<DbFileWork> running = CipherWork::run([source, target, name, messages, stop] {
        return DbFileWork::importCopy(source, target, name, *messages, [stop] { return !stop->load(); });
    });
    const DbFileWork work = co_await running;
    if (self) endFileJob(job.id);
    if (work.error) std::rethrow_exception(work.error);

    // When the entry cannot be stored, the claim removes the file: no card
    // would show it.
    const QList<DbEntry> entries = store.addDbEntry(entry);
    claim.keep();
    if (self) {
        m_entries = entries;
        emit changed();
    }
    co_return target;
}

QCoro::Task<> DbGateState::exportDb(DbEntry entry) {
    QPointer<DbGateState> self(this);
    m_error.reset();
    setBusy(true);
    try {
        const DbCipherService cipher;
        const QString suggested = cipher.buildEncryptedFileName(safeFileName(entry.name()));
        const std::shared_ptr<DbGateDialogs> dialogs = m_env.dialogs;
        const DbGateDialogs::SaveLocation location =
            dialogs ? dialogs->pickExportTarget(suggested) : DbGateDialogs::SaveLocation{};
        if (!self) co_return;
        QString target;
        // The exports folder's free name is taken at once: another export
        // of the same title takes the next one. The staged copy replaces the
        // empty file; a failed or stopped export removes it.
        std::optional<DbFileNameClaim> claim;
        if (location.unavailable) {
            claim.emplace(exportsFolder(), suggested);
            target = claim->path();
        } else {
            if (!location.path || location.path->trimmed().isEmpty()) {
                setBusy(false);
                co_return;
            }
            target = sanitizePath(*location.path);
            if (!cipher.isEncryptedPath(target)) throw StateError(m_env.messages->exportNeedsBq());
        }

        const QString source = sanitizePath(entry.path());
        const QString intermediate =
            QDir(ensureTemporaryDirectory())
                .filePath(QStringLiteral("export_") + entry.id() + QLatin1Char('_') +
                          QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".bq"));
        cipher.deleteWithSidecars(intermediate);
        // The job opens its own connections: the window goes on using the
        // open database's meanwhile.
        const std::shared_ptr<const DbGateMessages> messages = m_env.messages;
        const FileJob job = beginFileJob(tr("Exporting “%1”…").arg(entry.name()));
        const std::shared_ptr<std::atomic<bool>> stop = job.stop;
        QFuture<DbFileWork> running = CipherWork::run([source, target, intermediate, messages, stop] {
            return DbFileWork::exportCopy(source, target, intermediate, *messages, [stop] { return !stop->load(); });
        });
        const DbFileWork work = co_await running;
        // The finished copy is the user's, whether or not the gate is still
        // there to report it.
        if (claim && !work.error && !work.cancelled()) claim->keep();
        if (!self) co_return;
        endFileJob(job.id);
        // Stopped by the user: nothing to report.
        if (work.cancelled()) {
            setBusy(false);
            co_return;
        }
        if (work.error) std::rethrow_exception(work.error);
        setBusy(false);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) {
            m_error = text;
            setBusy(false);
        }
    }
}
