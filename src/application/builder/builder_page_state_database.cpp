// The builder page's new database and reference check.

#include "application/builder/builder_page_state.h"
#include "application/builder/repair_log.h"
#include "application/db/db_bootstrapper.h"
#include "application/db/db_file_name_claim.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "application/meta/meta_reference_repair_result.h"
#include "core/async/event_loop_turn.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QUrlQuery>

#include <QCoro/QCoroFuture>

namespace builder {

QCoro::Task<> BuilderPageState::firstLoad() {
    QPointer<BuilderPageState> self(this);
    reload();
    if (!self) co_return;
    co_await maybeRunCreateDbRequest();
}

QCoro::Task<> BuilderPageState::maybeRunCreateDbRequest() {
    QPointer<BuilderPageState> self(this);
    if (m_createDbRequestHandled) co_return;
    const QUrl location = m_env.location ? m_env.location() : QUrl();
    if (QUrlQuery(location).queryItemValue(QStringLiteral("create_db")) != QLatin1String("1")) co_return;
    m_createDbRequestHandled = true;
    // The page finishes its frame first.
    co_await EventLoopTurn();
    if (!self) co_return;
    const bool created = co_await createNewDb();
    if (created || !self) co_return;
    if (m_env.setBuilderEnabled) m_env.setBuilderEnabled(false);
    if (!self) co_return;
    // Navigating may delete the page and this object with it.
    const auto navigate = m_env.navigate;
    if (navigate) navigate(QStringLiteral("/db?mode=pick"));
}

std::optional<QString> BuilderPageState::askDbName() {
    if (!m_env.dialogs) return std::nullopt;
    const std::optional<QString> typed = m_env.dialogs->askDbName();
    if (!typed) return std::nullopt;
    const QString title = typed->trimmed();
    if (title.isEmpty()) return std::nullopt;
    return title;
}

QCoro::Task<bool> BuilderPageState::createNewDb() {
    if (!m_env.sessions) co_return false;
    QPointer<BuilderPageState> self(this);
    const std::optional<QString> asked = askDbName();
    if (!self || !asked) co_return false;
    const QString title = *asked;
    m_loading = true;
    m_error.reset();
    emit changed();

    // Kept for use after the page has gone: the new file is published and
    // listed either way.
    DbSessionProvider* sessions = m_env.sessions;
    PreferenceStore* prefs = m_env.prefs;
    const QString folder =
        QDir(m_env.documentsFolder ? m_env.documentsFolder() : QString()).filePath(QStringLiteral("databases"));
    const NewDbWork::Contents contents = m_env.newDbContents;
    // Made before the co_await: a lambda temporary inside a co_await
    // expression is destroyed twice by some compilers.
    QFuture<NewDbWork> running =
        CipherWork::run([folder, title, contents] { return NewDbWork::run(folder, title, contents); });
    NewDbWork work = co_await running;
    if (work.error) {
        if (self) {
            m_loading = false;
            setError(errorText(work.error));
        }
        co_return false;
    }

    // Only now is the previous database closed, once what the user has open
    // over it has been left (kept, the new file is only listed). Its handle
    // is gone even when closing fails, so the new session is published all
    // the same.
    std::optional<QString> failure;
    // Made before the co_await: a temporary inside a co_await expression
    // is destroyed twice by some compilers.
    QCoro::Task<DbSessionProvider::Replacement> replacing =
        sessions->replaceOpen(std::make_shared<DbSession>(work.path, 1, work.db, title));
    const DbSessionProvider::Replacement replaced = co_await std::move(replacing);
    const bool opened = replaced.done;
    if (!opened) work.db->dispose();
    if (replaced.closeFailure) failure = errorText(replaced.closeFailure);

    // The published session keeps its connection whatever fails here; an
    // entry that cannot be stored stays promised beside the file, for the
    // catalogue's next list load to list.
    try {
        if (prefs) {
            const LastDbStore store(*prefs);
            store.addDbEntry(*work.entry);
            work.claim->keep();
            if (opened) {
                DbBootstrapper(*prefs).saveLastPath(normalizePathKey(work.path));
                store.setLastOpenOk(true);
            }
        }
    } catch (...) {
        if (!failure) failure = errorText(std::current_exception());
    }
    // Not listed: kept with its promise.
    work.claim->keepPromised();
    if (!self) co_return opened;
    m_loading = false;
    reload();
    if (self && failure) setError(*failure);
    co_return opened;
}

QString BuilderPageState::repairSummary(const MetaReferenceRepairResult& result) {
    return QStringList{tr("Updated rows: %1").arg(result.updatedRows()),
                       tr("Removed references: %1").arg(result.removedReferences()),
                       tr("Renamed references: %1").arg(result.renamedReferences()),
                       tr("Removed outdated widths: %1").arg(result.removedWidthHints())}
        .join(QLatin1Char('\n'));
}

QString BuilderPageState::safeLogFileName(const QString& name) { return RepairLog::safeLogFileName(name); }

std::optional<QString> BuilderPageState::writeRepairLog(const QStringList& details, const QString& summary,
                                                        const QString& title) const {
    const std::shared_ptr<const DbSession> session = m_env.sessions ? m_env.sessions->value() : nullptr;
    if (!session || session->path().trimmed().isEmpty()) return std::nullopt;
    const QString entry =
        RepairLog::entryText(QDateTime::currentDateTime(), {title, tr("Details")}, session->path(), summary, details);
    return RepairLog::append(session->path(), session->name(),
                             m_env.documentsFolder ? m_env.documentsFolder() : QString(), entry);
}

QCoro::Task<> BuilderPageState::repairReferences() {
    if (m_repairBusy) co_return;
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    if (!handle) co_return;
    QPointer<BuilderPageState> self(this);
    m_repairBusy = true;
    m_error.reset();
    emit changed();
    try {
        // The repair stamps the metadata version in its own transaction.
        const MetaReferenceRepairResult result = handle->repo().repairMetaReferences();
        m_pathTrees.clear();
        if (result.updatedRows() + result.removedReferences() + result.renamedReferences() +
                result.removedWidthHints() >
            0)
            reload();
        const QString summary = repairSummary(result);
        const std::optional<QString> logPath = writeRepairLog(result.logLines(), summary, tr("Reference check"));
        if (m_env.dialogs) m_env.dialogs->showRepairReport({summary, logPath, result.logLines()});
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) noteError(text);
    }
    // The report's own event loop may have closed the page.
    if (!self) co_return;
    m_repairBusy = false;
    emit changed();
}

}  // namespace builder
