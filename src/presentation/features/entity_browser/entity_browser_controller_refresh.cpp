// EntityBrowserController: applying what sync brought in (record changes
// and structure rebuilds), and reloading the view after bulk changes.

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/cloud/cloud_booking_conflicts.h"
#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_session.h"
#include "core/errors/app_exception.h"
#include "application/records/browser_table_store.h"
#include "presentation/presentation_log_category.h"

#include <QLocale>
#include <QPointer>

// Applies cloud sync updates to the open view one after another, and reloads the view after bulk
// changes. Updates wait in m_remoteRefreshChain for a single runner, which either rebuilds the
// registry or rereads the rows. While a draft is open the work is only marked pending, and
// applySchemaRefreshIfPending catches up once the draft is gone. The applied counters tell new
// updates from covered ones and move only after a refresh has finished.
void EntityBrowserController::queueRemoteRefresh(const CloudSyncUpdate& update) {
    if (m_disposed) return;
    m_remoteRefreshChain.push_back(update);
    // The task runs at once up to its first suspension, so the running flag is set before this
    // returns. Later updates just join the chain, and the loop picks them up.
    if (!m_remoteRefreshRunning) runRemoteRefreshQueue();
}

QCoro::Task<> EntityBrowserController::runRemoteRefreshQueue() {
    QPointer<EntityBrowserController> self(this);
    m_remoteRefreshRunning = true;
    while (!m_remoteRefreshChain.empty()) {
        const CloudSyncUpdate update = m_remoteRefreshChain.front();
        // Taken off before the wait: an update that fails is not retried, and pushes made
        // meanwhile cannot disturb the local copy.
        m_remoteRefreshChain.pop_front();
        QString failure;
        try {
            co_await applyRemoteUpdate(update);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("unknown failure");
        }
        // The next update goes on; the failure goes to the cloud sync log
        // (C++ keeps no stack trace with an exception: it ends empty).
        if (self && !m_disposed && !failure.isNull()) {
            if (std::shared_ptr<CloudSyncSession> session = m_syncSession) {
                // Not awaited, so writing the log does not hold up the next update.
                QCoro::Task<> logged =
                    session->service().debugLog(QStringLiteral("sync: view_refresh_failed error=") + failure +
                                                QStringLiteral(" stack="));
                Q_UNUSED(logged);
            } else {
                qCWarning(lcPresentation, "sync: view_refresh_failed error=%s", qUtf8Printable(failure));
            }
        }
        // With the controller gone not even the running flag may be written, so this leaves the
        // loop without resetting it.
        if (!self) co_return;
        if (!m_disposed) sayBookingConflictsFromSync();
        // Emptying the chain ends the loop the normal way, through the reset of the running flag.
        if (m_disposed) m_remoteRefreshChain.clear();
    }
    m_remoteRefreshRunning = false;
}

// Adds newly taken texts to those already held and returns the whole list; nothing is removed
// here. Without a session, after disposal or when taking fails, the texts held so far are
// returned.
QStringList EntityBrowserController::unseenBookingConflicts() {
    const std::shared_ptr<CloudSyncSession> session = m_syncSession;
    if (!session || m_disposed) return m_unseenBookingConflicts;
    try {
        m_unseenBookingConflicts.append(CloudBookingConflicts::takeTexts(
            session->service(),
            QLocale().language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en")));
    } catch (const std::exception& error) {
        QCoro::Task<> logged = session->service().debugLog(QStringLiteral("sync: booking_conflict_texts_failed error=") +
                                                           QString::fromUtf8(error.what()));
        Q_UNUSED(logged);
    }
    return m_unseenBookingConflicts;
}

QCoro::Task<> EntityBrowserController::applyRemoteUpdate(CloudSyncUpdate update) {
    if (m_disposed || update.changeCount <= m_appliedChangeCount) co_return;
    // Measured against the last applied rebuild, not the last update seen. With 2 applied, an
    // update at 3 deferred by a draft leaves the counter at 2, so a following update still at 3 is
    // again treated as a rebuild.
    const bool schema = update.schemaRefreshCount > m_appliedSchemaRefreshCount;
    if (m_state.draftRecord) {
        // Applied counters stay: later updates are measured against the
        // last refresh that ran.
        m_remoteRefreshPending = true;
        if (schema) {
            m_schemaRefreshPending = true;
            if (m_toast) m_toast(m_messages->schemaRefreshDeferred());
        }
        co_return;
    }
    QPointer<EntityBrowserController> self(this);
    if (schema) {
        co_await applySchemaRefreshNow();
    } else {
        co_await refreshAfterRemoteSync();
    }
    if (!self) co_return;
    // This refresh covers whatever was deferred before it.
    m_remoteRefreshPending = false;
    // Skipped when the refresh throws, so the next update is compared with the older counts.
    m_appliedChangeCount = update.changeCount;
    m_appliedSchemaRefreshCount = update.schemaRefreshCount;
}

QCoro::Task<> EntityBrowserController::applySchemaRefreshIfPending() {
    if (m_state.draftRecord || (!m_schemaRefreshPending && !m_remoteRefreshPending)) co_return;
    // Read before the refresh starts: an update arriving during it has higher counts than these
    // and is still applied afterwards.
    const std::optional<CloudSyncUpdate> last =
        m_syncCoordinator ? m_syncCoordinator->lastUpdate() : std::optional<CloudSyncUpdate>();
    // Cleared first: the refresh may clear the selection, which asks again.
    m_remoteRefreshPending = false;
    QPointer<EntityBrowserController> self(this);
    if (m_schemaRefreshPending) {
        co_await applySchemaRefreshNow();
    } else {
        co_await refreshAfterRemoteSync();
    }
    if (!self || !last) co_return;
    m_appliedChangeCount = last->changeCount;
    m_appliedSchemaRefreshCount = last->schemaRefreshCount;
}

QCoro::Task<> EntityBrowserController::applySchemaRefreshNow() {
    if (m_disposed) co_return;
    // Dropped before the first wait, so a rebuild deferred while this one is suspended sets the
    // flag anew and is not wiped.
    m_schemaRefreshPending = false;
    QPointer<EntityBrowserController> self(this);
    co_await refreshRegistryFromDb();
    if (!self || m_disposed) co_return;
    // activeEntity is read only now, since the registry refresh may have moved it to the first
    // key.
    co_await loadEntity(m_state.activeEntity, true);
    if (!self || m_disposed) co_return;
    if (m_toast) m_toast(m_messages->schemaUpdatedFromCloud());
}

void EntityBrowserController::setRegistry(std::shared_ptr<const MetaRegistry> registry) {
    m_registry = std::move(registry);
    // The store gets the new registry before the signal goes out, so slots that read through the
    // store do not meet the old one.
    m_store.setRegistry(m_registry);
    emit registryChanged(m_registry);
}

QCoro::Task<> EntityBrowserController::refreshRegistryFromDb() {
    MetaRegistry fresh = m_store.tables().loadRegistry();
    // An empty result never replaces the registry in use, which also guarantees that firstKey
    // below has an entity to name.
    if (fresh.isEmpty()) co_return;
    setRegistry(std::make_shared<const MetaRegistry>(std::move(fresh)));

    EntityBrowserState::Changes changes;
    // Back-stack entries of entities that are gone could not be shown again.
    QList<NavEntry> stack;
    for (const NavEntry& entry : m_state.navStack) {
        if (m_registry->contains(entry.fromEntity)) stack.append(entry);
    }
    // Filtering can only remove entries, so equal sizes mean an unchanged stack.
    if (stack.size() != m_state.navStack.size()) changes.navStack = stack;
    if (!m_registry->contains(m_state.activeEntity)) changes.activeEntity = m_registry->firstKey();
    if (changes.navStack || changes.activeEntity) emitChanges(changes);
}

QCoro::Task<> EntityBrowserController::refreshAfterRemoteSync() { return refreshView(true); }

QCoro::Task<> EntityBrowserController::refreshCurrentView() { return refreshView(false); }

// The flag decides whether disposal stops the work: a sync refresh gives up, while
// refreshCurrentView carries on as long as the object exists.
QCoro::Task<> EntityBrowserController::refreshView(bool stopWhenDisposed) {
    if (stopWhenDisposed && m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    co_await loadRows();
    if (!self || (stopWhenDisposed && m_disposed)) co_return;
    if (!m_state.selectedId) {
        EntityBrowserState::Changes changes;
        changes.relationsRefresh = m_state.relationsRefresh + 1;
        emitChanges(changes);
        co_return;
    }
    const std::optional<SqlRow> record =
        m_store.record(m_state.activeEntity, *m_state.selectedId, m_stoppedFormulas);
    // The selected record no longer exists in storage, so the selection goes instead of showing
    // stale values.
    if (!record) {
        co_await clearSelection();
        co_return;
    }
    EntityBrowserState::Changes changes;
    changes.detailRecord = record;
    // Raised together with the reread record, as restoreStoredRow does; a successful save replaces
    // detailRecord without raising it.
    changes.formRefresh = m_state.formRefresh + 1;
    changes.relationsRefresh = m_state.relationsRefresh + 1;
    emitChanges(changes);
}
