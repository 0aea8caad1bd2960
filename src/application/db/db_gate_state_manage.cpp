// The gate's creation, rename and delete of databases.

#include "application/cloud/gate_cloud_requests.h"
#include "application/cloud/pending_cloud_links.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/security/db_cipher_service.h"
#include "data/sqlite/error_text.h"

#include <QPointer>

namespace {

// Leaves what is open over `session`, closes it and publishes none, also
// when the close fails (the failure then reaches the caller). False, with
// the session still open, when the user keeps the open work or another
// database has been published meanwhile.
QCoro::Task<bool> closePublished(DbSessionProvider& sessions, std::shared_ptr<const DbSession> session) {
    // Made before the co_await: a temporary inside a co_await expression
    // is destroyed twice by some compilers.
    QCoro::Task<DbSessionProvider::Replacement> replacing =
        sessions.replaceOpen(nullptr, {.onlyOver = std::move(session), .onceLeft = {}});
    const DbSessionProvider::Replacement replaced = co_await std::move(replacing);
    if (replaced.closeFailure) std::rethrow_exception(replaced.closeFailure);
    co_return replaced.done;
}

}  // namespace

QCoro::Task<> DbGateState::createNewDb() {
    QPointer<DbGateState> self(this);
    setError(std::nullopt);
    setBusy(true);
    // Kept for use after the page has gone.
    DbSessionProvider& sessions = *m_env.sessions;
    const LastDbStore store(*m_env.prefs);
    const std::function<void(bool)> setBuilderMode = m_env.setBuilderMode;
    try {
        co_await loadDbList();
        if (const std::shared_ptr<const DbSession> session = sessions.value()) {
            if (!co_await closePublished(sessions, session)) {
                if (self) setBusy(false);
                co_return;
            }
        }
        store.setLastOpenOk(false);
        if (setBuilderMode) setBuilderMode(true);
        if (!self) co_return;
        setBusy(false);
        if (m_env.navigate) m_env.navigate(QStringLiteral("/builder?create_db=1"));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) {
            setError(text);
            setBusy(false);
        }
    }
}

QCoro::Task<> DbGateState::renameDb(DbEntry entry) {
    QPointer<DbGateState> self(this);
    const std::optional<QString> name = co_await askDbName(entry.name(), true);
    if (!self || !name) co_return;
    // The open database is published again under its new name: what is open
    // over it is left first, and kept, nothing is renamed.
    const std::shared_ptr<const DbSession> session = m_env.sessions->value();
    const auto rename = [this, self, &entry, &name] {
        if (!self) return false;
        m_entries = m_store.changeDbList([&](QList<DbEntry>& entries) {
            for (DbEntry& candidate : entries) {
                if (candidate.id() == entry.id()) candidate = candidate.copyWith({.name = *name});
            }
            return true;
        });
        setDbTitle(sanitizePath(entry.path()), *name);
        return true;
    };
    try {
        if (session && normalizePathKey(session->path()) == normalizePathKey(sanitizePath(entry.path()))) {
            // The same handle under the new name: the top bar shows it at once.
            // Made before the co_await: a temporary inside a co_await expression
            // is destroyed twice by some compilers.
            QCoro::Task<DbSessionProvider::Replacement> replacing = m_env.sessions->replaceOpen(
                std::make_shared<DbSession>(session->path(), session->schemaVersion(), session->db(), *name),
                {.onlyOver = session, .onceLeft = rename});
            const DbSessionProvider::Replacement replaced = co_await std::move(replacing);
            if (!self || !replaced.left) co_return;
        } else {
            rename();
        }
        emit changed();
    } catch (...) {
        if (self) setError(errorText(std::current_exception()));
        co_return;
    }
    // The cloud copy's display name follows the local one.
    const QString path = sanitizePath(entry.path());
    const QString cloudName = m_cloud->cloudNameByPath().value(path).trimmed();
    if (cloudName.isEmpty()) co_return;
    try {
        co_await m_cloud->renameCloudDb(cloudName, *name);
        if (!self) co_return;
        m_cloud->updateCachedCloudLink(path, cloudName, std::nullopt, *name);
        co_await m_cloud->loadCloudList();
    } catch (...) {
        const QString text = GateCloudRequests::textForm(std::current_exception());
        if (self) m_cloud->setCloudError(text);
    }
}

QCoro::Task<> DbGateState::deleteDbAction(DbEntry entry) {
    QPointer<DbGateState> self(this);
    if (!m_env.dialogs) co_return;
    // Each question runs an event loop in which the gate may go: the
    // dialogs stay for its length.
    const std::shared_ptr<DbGateDialogs> dialogs = m_env.dialogs;
    const QString path = sanitizePath(entry.path());
    QString cloudName = m_cloud->cloudNameByPath().value(path).trimmed();
    if (cloudName.isEmpty()) cloudName = entry.cloudDbName().value_or(QString()).trimmed();
    if (!cloudName.isEmpty()) {
        using Target = DbGateDialogs::DeleteTarget;
        const Target target = dialogs->askDeleteLinked(entry.name());
        if (!self || target == Target::none) co_return;
        const bool cloud = target != Target::local;
        const bool device = target != Target::cloud;
        const bool confirmed = co_await confirmDeleteDbFinal(entry.name(), cloud, device);
        if (!self || !confirmed) co_return;
        if (cloud) co_await m_cloud->deleteCloudDb(cloudName, entry);
        if (!self) co_return;
        if (device) co_await deleteLocalDb(entry);
        co_return;
    }
    const bool asked = dialogs->askDeleteLocal(entry.name());
    if (!self || !asked) co_return;
    const bool confirmed = co_await confirmDeleteDbFinal(entry.name(), false, true);
    if (!self || !confirmed) co_return;
    co_await deleteLocalDb(entry);
}

QCoro::Task<> DbGateState::deleteCloudOnlyDb(QString cloudName, QString title) {
    QPointer<DbGateState> self(this);
    const bool confirmed = co_await confirmDeleteDbFinal(title, true, false);
    if (!self || !confirmed) co_return;
    co_await m_cloud->deleteCloudDb(cloudName);
}

QCoro::Task<bool> DbGateState::confirmDeleteDbFinal(QString title, bool cloud, bool device) {
    const std::shared_ptr<DbGateDialogs> dialogs = m_env.dialogs;
    if (!dialogs) co_return false;
    co_return dialogs->confirmDeleteFinal(title, cloud, device);
}

QCoro::Task<> DbGateState::deleteLocalDb(DbEntry entry) {
    QPointer<DbGateState> self(this);
    // Kept for use after the page has gone.
    DbSessionProvider& sessions = *m_env.sessions;
    const LastDbStore store(*m_env.prefs);
    try {
        const QString path = sanitizePath(entry.path());
        // By key: the open file may be written another way in the list.
        if (const std::shared_ptr<const DbSession> session = sessions.value();
            session && normalizePathKey(session->path()) == normalizePathKey(path)) {
            if (!co_await closePublished(sessions, session)) co_return;
            store.clearLastPath();
            store.setLastOpenOk(false);
        }
        DbCipherService().deleteWithSidecars(path);
        // An upload's link still waiting for this file goes with it.
        PendingCloudLinks(*m_env.prefs).clear(path);
        const QList<DbEntry> entries = store.removeDbEntry(entry.id());
        if (!self) co_return;
        m_entries = entries;
        emit changed();
        co_await loadDbList();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) setError(text);
    }
}
