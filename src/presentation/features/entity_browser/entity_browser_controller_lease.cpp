// Co-editing of the selected record: its view, its edit lease and the
// activity flags of other devices.
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_session.h"
#include "core/async/bounded_wait.h"
#include "core/async/timer_clock.h"

#include <QPointer>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace {

using namespace std::chrono_literals;

constexpr qint64 kBrowserLeaseValidityMs = 28000;
constexpr std::chrono::milliseconds kBrowserLeaseRenewPeriod = 10s;
constexpr qint64 kBrowserRecentEditMs = 15000;
constexpr std::chrono::milliseconds kBrowserIdlePause = 15s;
constexpr std::chrono::milliseconds kBrowserFlagClear = 32s;
// How long an edit waits for the lease's answer before it goes on without.
constexpr std::chrono::milliseconds kBrowserLeaseWait = 5s;

QString browserLeaseKey(const QString& table, const SqlValue& id) { return table + QChar(0) + id.toText(); }

// A refusal's own text, trimmed, or none when it gives none.
std::optional<QString> browserLockText(const CloudLockResult& answer) {
    if (!answer.message) return std::nullopt;
    const QString text = answer.message->trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

CloudSyncService* EntityBrowserController::_syncService() const {
    return m_syncSession ? &m_syncSession->service() : nullptr;
}

void EntityBrowserController::_subscribeViewStatus() {
    CloudSyncService* service = _syncService();
    if (!service) return;
    m_viewStatusSub = connect(&service->viewUpdates(), &CloudViewStatusStream::status, this,
                              [this](const CloudViewStatus& status) { _onViewStatus(status); });
}

void EntityBrowserController::openView(const QString& entityKey, const SqlValue& id) {
    auto it = m_registry->constFind(entityKey);
    if (it == m_registry->constEnd()) return;
    if (CloudSyncService* service = _syncService()) m_viewToken = service->viewRecord(it->tableName, id);
    m_viewedClearTimer.reset();
    m_editedClearTimer.reset();
    m_viewTable = it->tableName;
    m_viewRecordId = id;
    m_lockedElsewhere = false;
    m_lockMessage.reset();
    EntityBrowserState::Changes changes;
    changes.viewedElsewhere = false;
    changes.editedElsewhere = false;
    emitChanges(changes);
    if (m_syncCoordinator) m_syncCoordinator->requestSync(QStringLiteral("view_open"));
}

QCoro::Task<> EntityBrowserController::releaseLock(bool closeView) {
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    CloudSyncCoordinator* coordinator = m_syncCoordinator;
    if (closeView) {
        if (session) session->service().closeView();
        m_viewedClearTimer.reset();
        m_editedClearTimer.reset();
        if (coordinator) coordinator->requestSync(QStringLiteral("view_close"));
    }
    m_leaseRenewTimer.reset();
    m_idleTimer.reset();
    const std::optional<QString> table = m_viewTable;
    const std::optional<SqlValue> recordId = m_viewRecordId;
    const std::optional<QString> token = m_leaseToken;
    const bool leaseFree = m_leaseFree;
    if (closeView) {
        m_viewTable.reset();
        m_viewRecordId.reset();
        m_viewToken.reset();
    }
    m_leaseToken.reset();
    m_leaseFree = false;
    m_leaseExpiresAt.reset();
    m_lockedElsewhere = false;
    m_lockMessage.reset();
    // What the form held is given back below, or by the service once the
    // record's change is sent.
    if (session) session->service().setFormLease(std::nullopt);
    if (closeView) {
        EntityBrowserState::Changes changes;
        changes.formRefresh = m_state.formRefresh + 1;
        changes.viewedElsewhere = false;
        changes.editedElsewhere = false;
        emitChanges(changes);
    }
    if (!table || !recordId || !(token || leaseFree) || !session) co_return;
    // The lease goes back only once the record's changes are on the server;
    // while one is unsent the server's lease runs out by itself.
    QPointer<CloudSyncCoordinator> scheduler(coordinator);
    try {
        if (scheduler) {
            scheduler->requestSync(QStringLiteral("edit_close"));
            co_await scheduler->currentDrain();
        }
        if (co_await session->service().hasPendingChange(*table, *recordId)) co_return;
        co_await session->service().unlockRecord(*table, *recordId, token);
    } catch (...) {
        // Giving a lease back is best effort.
    }
}

QCoro::Task<bool> EntityBrowserController::ensureEditLease(EntityMeta meta, SqlValue id) {
    const bool sameRecord = m_viewTable == meta.tableName && m_viewRecordId && sameRecordId(*m_viewRecordId, id);
    if (m_leaseFree && sameRecord) co_return true;
    if (m_leaseToken && m_leaseExpiresAt && m_clock->nowMs() < *m_leaseExpiresAt && sameRecord) co_return true;
    const QString key = browserLeaseKey(meta.tableName, id);
    if (m_leaseRequest && m_leaseRequestKey == key) {
        const QFuture<bool> shared = *m_leaseRequest;
        co_return co_await shared;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const QFuture<bool> request = promise->future();
    m_leaseRequest = request;
    m_leaseRequestKey = key;
    const quint64 serial = ++m_leaseRequestSerial;
    QPointer<EntityBrowserController> self(this);
    // The request never fails: every error grants the edit.
    QCoro::Task<> run = [](QPointer<EntityBrowserController> controller, EntityMeta entity, SqlValue recordId,
                           std::shared_ptr<QPromise<bool>> done) -> QCoro::Task<> {
        const bool allowed = co_await controller->_requestEditLease(std::move(entity), std::move(recordId));
        done->addResult(allowed);
        done->finish();
    }(self, meta, id, promise);
    Q_UNUSED(run);
    const bool allowed = co_await request;
    if (self && m_leaseRequest && m_leaseRequestSerial == serial) {
        m_leaseRequest.reset();
        m_leaseRequestKey.clear();
    }
    co_return allowed;
}

namespace {

// One lease request to the server: the lock, and once more when the lease
// changed under the edit.
QCoro::Task<std::optional<CloudLockResult>> askEditLease(std::shared_ptr<CloudSyncSession> session, QString table,
                                                         SqlValue id, std::optional<QString> viewToken,
                                                         std::optional<QString> browserLease) {
    CloudSyncService& service = session->service();
    // The lease this browser holds, else one the service still holds for
    // the record (taken by an edit whose browser forgot it).
    std::optional<QString> sentLease = browserLease;
    if (!sentLease) sentLease = service.heldLease(table, id.toText());
    std::optional<CloudLockResult> answer = co_await service.lockRecord(table, id, viewToken, sentLease);
    if (answer && answer->locked && (answer->sameDevice || sentLease)) {
        // The lease changed under the edit: taken again once, with the one
        // the service holds now when that is another one, else anew. Never
        // asked of the user.
        std::optional<QString> held = service.heldLease(table, id.toText());
        if (held == sentLease) held.reset();
        if (held || sentLease) answer = co_await service.lockRecord(table, id, viewToken, held);
    }
    co_return answer;
}

// A lease request the browser waits for a bounded time; the request itself
// runs to its answer.
struct PendingLeaseAnswer {
    std::optional<CloudLockResult> answer;
    std::exception_ptr failure;
    // The browser stopped waiting: the answer goes to its late handling.
    bool late = false;
};

}  // namespace

QCoro::Task<bool> EntityBrowserController::_requestEditLease(EntityMeta meta, SqlValue id) {
    QPointer<EntityBrowserController> self(this);
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    // A record other than the one shown (a child being attached) gets its
    // lease for the one write; the view, the renewal and the flags belong to
    // the shown record.
    const bool forShown = isSelected(id) && m_state.activeEntity == meta.entityKey;
    std::optional<CloudLockResult> answer;
    if (session) {
        if (forShown) session->service().setFormLease(browserLeaseKey(meta.tableName, id));
        auto pending = std::make_shared<PendingLeaseAnswer>();
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        const QFuture<void> answered = done->future();
        QCoro::Task<> asking = [](QPointer<EntityBrowserController> controller,
                                  std::shared_ptr<CloudSyncSession> owner, EntityMeta entity, SqlValue recordId,
                                  std::optional<QString> viewToken, std::optional<QString> lease,
                                  std::shared_ptr<PendingLeaseAnswer> out,
                                  std::shared_ptr<QPromise<void>> finished) -> QCoro::Task<> {
            try {
                out->answer = co_await askEditLease(owner, entity.tableName, recordId, viewToken, lease);
            } catch (...) {
                out->failure = std::current_exception();
            }
            finished->finish();
            if (out->late && out->answer)
                co_await _takeLateLease(controller, owner, entity, recordId, *out->answer);
        }(self, session, meta, id, m_viewToken, m_leaseToken, pending, done);
        Q_UNUSED(asking);
        // The form waits a bounded time; a late grant is handled when it comes.
        // An answer that came while the wait gave up still counts as in time.
        const bool inTime =
            co_await BoundedWait::finishes(answered, *m_clock, kBrowserLeaseWait) || answered.isFinished();
        if (!inTime) pending->late = true;
        if (!inTime || pending->failure) {
            if (!self) co_return false;
            if (!forShown) co_return true;
            m_lockedElsewhere = false;
            _setActivityStatus(false);
            co_return true;
        }
        answer = pending->answer;
    }
    if (!forShown) {
        if (!self || m_disposed) co_return false;
        if (!answer) co_return true;
        if (!answer->locked) co_return true;
        const std::optional<QString> own = browserLockText(*answer);
        toast(answer->sameDevice  ? m_messages->leaseHeldByEarlierEdit()
              : answer->maintenance ? own.value_or(m_messages->maintenanceLocked())
                                    : own.value_or(m_messages->recordLocked()));
        co_return false;
    }
    const bool stillHere = self && !m_disposed && m_state.selectedId && sameRecordId(*m_state.selectedId, id) &&
                           m_state.activeEntity == meta.entityKey;
    if (!stillHere) {
        // The user moved on while the server answered: a granted lease goes
        // straight back.
        if (answer && !answer->locked && answer->leaseToken && session) {
            QCoro::Task<> giveBack = [](std::shared_ptr<CloudSyncSession> owner, QString table, SqlValue recordId,
                                        QString token) -> QCoro::Task<> {
                try {
                    co_await owner->service().unlockRecord(table, recordId, token);
                } catch (...) {
                }
            }(session, meta.tableName, id, *answer->leaseToken);
            Q_UNUSED(giveBack);
        }
        co_return false;
    }
    if (!answer) {
        m_lockedElsewhere = false;
        _setActivityStatus(false);
        co_return true;
    }
    if (answer->locked && answer->sameDevice) {
        m_leaseToken.reset();
        m_leaseExpiresAt.reset();
        m_lockedElsewhere = false;
        m_lockMessage.reset();
        // Taken again once above: this device's lease is one it no longer
        // knows, and the cloud frees it when it runs out.
        toast(m_messages->leaseHeldByEarlierEdit());
        _setActivityStatus(false);
        EntityBrowserState::Changes changes;
        changes.formRefresh = m_state.formRefresh + 1;
        emitChanges(changes);
        co_return false;
    }
    if (answer->locked) {
        // A maintenance answer pauses the database's edits: the forms show
        // read-only until a sync resumes them.
        if (answer->maintenance) _refreshWritesPaused();
        const std::optional<QString> own = browserLockText(*answer);
        m_lockedElsewhere = true;
        if (answer->maintenance)
            m_lockMessage = own.value_or(m_messages->maintenanceLocked());
        else
            m_lockMessage = own.value_or(m_messages->recordLocked());
        toast(*m_lockMessage);
        _setActivityStatus(!answer->maintenance && !answer->message);
        EntityBrowserState::Changes changes;
        changes.formRefresh = m_state.formRefresh + 1;
        emitChanges(changes);
        co_return false;
    }
    m_lockedElsewhere = false;
    m_lockMessage.reset();
    m_leaseToken = answer->leaseToken;
    m_leaseFree = !answer->leaseToken.has_value();
    if (m_leaseToken) {
        m_leaseExpiresAt = m_clock->nowMs() + kBrowserLeaseValidityMs;
        _startLeaseRenewal(meta.tableName, id);
    }
    _setActivityStatus(false);
    co_return true;
}

QCoro::Task<> EntityBrowserController::_takeLateLease(QPointer<EntityBrowserController> controller,
                                                     std::shared_ptr<CloudSyncSession> session, EntityMeta meta,
                                                     SqlValue id, CloudLockResult answer) {
    if (answer.locked || !answer.leaseToken || answer.leaseToken->isEmpty()) co_return;
    const QString token = *answer.leaseToken;
    // Still the record shown and no lease held for it: the form keeps the
    // lease, renews it while the user types and gives it back when idle.
    if (controller && !controller->m_disposed && controller->isSelected(id) &&
        controller->m_state.activeEntity == meta.entityKey && controller->m_viewTable == meta.tableName &&
        !controller->m_leaseToken && !controller->m_leaseFree) {
        controller->m_leaseToken = token;
        session->service().setFormLease(browserLeaseKey(meta.tableName, id));
        controller->m_leaseExpiresAt = controller->m_clock->nowMs() + kBrowserLeaseValidityMs;
        controller->_startLeaseRenewal(meta.tableName, id);
        if (!controller->m_idleTimer) controller->noteRealEdit();
        co_return;
    }
    // The form has gone: the lease goes back now, or after the pass that
    // sends the record's change (CloudSyncService::returnLeftLeases).
    try {
        if (co_await session->service().hasPendingChange(meta.tableName, id)) co_return;
        co_await session->service().unlockRecord(meta.tableName, id, token);
    } catch (...) {
        // Kept by the service, and given back after a later pass.
    }
}

void EntityBrowserController::_startLeaseRenewal(const QString& table, const SqlValue& id) {
    m_leaseRenewTimer = m_clock->periodic(kBrowserLeaseRenewPeriod, [this, table, id] {
        QCoro::Task<> renewal = _renewLease(table, id);
        Q_UNUSED(renewal);
    });
}

QCoro::Task<> EntityBrowserController::_renewLease(QString table, SqlValue id) {
    if (m_disposed || !m_leaseToken || m_leaseRenewing || m_viewTable != table || !m_viewRecordId ||
        !sameRecordId(*m_viewRecordId, id) || !m_lastRealEditAt ||
        m_clock->nowMs() - *m_lastRealEditAt >= kBrowserRecentEditMs)
        co_return;
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    if (!session) co_return;
    QPointer<EntityBrowserController> self(this);
    m_leaseRenewing = true;
    const QString held = *m_leaseToken;
    try {
        const std::optional<CloudLockResult> answer =
            co_await session->service().lockRecord(table, id, m_viewToken, held);
        if (self && answer) {
            if (answer->locked && m_leaseToken == held) {
                m_leaseToken.reset();
                m_leaseExpiresAt.reset();
                m_leaseRenewTimer.reset();
                _setActivityStatus(!answer->sameDevice);
            } else if (!answer->locked && answer->leaseToken == held && m_leaseToken == held) {
                m_leaseExpiresAt = m_clock->nowMs() + kBrowserLeaseValidityMs;
            }
        }
    } catch (...) {
        // A failed renewal leaves the lease to run out; the next edit asks again.
    }
    if (self) m_leaseRenewing = false;
}

void EntityBrowserController::noteRealEdit() {
    m_lastRealEditAt = m_clock->nowMs();
    ++m_editSeq;
    m_idleTimer = m_clock->singleShot(kBrowserIdlePause, [this] {
        QCoro::Task<> release = _finishIdleEdit(m_editSeq);
        Q_UNUSED(release);
    });
}

QCoro::Task<> EntityBrowserController::_finishIdleEdit(int editSeq) {
    if (!(m_leaseToken || m_leaseFree) || editSeq != m_editSeq || !m_viewTable || !m_viewRecordId) co_return;
    const QString table = *m_viewTable;
    const SqlValue id = *m_viewRecordId;
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    QPointer<EntityBrowserController> self(this);
    QPointer<CloudSyncCoordinator> scheduler(m_syncCoordinator);
    if (scheduler) {
        scheduler->requestSync(QStringLiteral("edit_idle"));
        co_await scheduler->currentDrain();
    }
    if (!self || m_disposed || editSeq != m_editSeq) co_return;
    if (session) {
        try {
            const bool unsent = co_await session->service().hasPendingChange(table, id);
            if (unsent || !self || editSeq != m_editSeq) co_return;
        } catch (...) {
            co_return;
        }
    }
    if (!self) co_return;
    co_await releaseLock(false);
}

void EntityBrowserController::_onViewStatus(const CloudViewStatus& status) {
    if (m_disposed || !m_viewToken || status.token != *m_viewToken) return;
    auto it = m_registry->constFind(m_state.activeEntity);
    if (it == m_registry->constEnd() || it->tableName != status.table) return;
    if (!m_state.selectedId || m_state.selectedId->toText() != status.id) return;
    _setActivityStatus(status.editedElsewhere, status.viewedElsewhere);
}

void EntityBrowserController::_setActivityStatus(bool editedElsewhere, std::optional<bool> viewedElsewhere) {
    if (!m_viewToken) return;
    const QString token = *m_viewToken;
    // A clear timer clears its flag only while the same view is open.
    auto clearLater = [this, token](bool viewed) {
        return m_clock->singleShot(kBrowserFlagClear, [this, token, viewed] {
            if (m_disposed || m_viewToken != token) return;
            EntityBrowserState::Changes changes;
            if (viewed && m_state.viewedElsewhere) changes.viewedElsewhere = false;
            if (!viewed && m_state.editedElsewhere) changes.editedElsewhere = false;
            if (changes.viewedElsewhere || changes.editedElsewhere) emitChanges(changes);
        });
    };
    if (viewedElsewhere) {
        m_viewedClearTimer.reset();
        if (*viewedElsewhere) m_viewedClearTimer = clearLater(true);
    }
    m_editedClearTimer.reset();
    if (editedElsewhere) m_editedClearTimer = clearLater(false);
    if (m_state.editedElsewhere == editedElsewhere && (!viewedElsewhere || m_state.viewedElsewhere == *viewedElsewhere))
        return;
    EntityBrowserState::Changes changes;
    changes.editedElsewhere = editedElsewhere;
    if (viewedElsewhere) changes.viewedElsewhere = *viewedElsewhere;
    emitChanges(changes);
}

std::optional<QString> EntityBrowserController::lockBlockMessage(const EntityMeta& meta, const SqlValue& id) const {
    // The same record whether its id is held as a number or as text.
    if (m_lockedElsewhere && m_viewTable == meta.tableName && m_viewRecordId && sameRecordId(*m_viewRecordId, id))
        return m_lockMessage.value_or(m_messages->recordLocked());
    return std::nullopt;
}

QCoro::Task<> EntityBrowserController::triggerSync() {
    if (!m_disposed && m_syncCoordinator) m_syncCoordinator->localChanged();
    co_return;
}

QCoro::Task<> EntityBrowserController::flushViewClose() {
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    if (!session) co_return;
    co_await session->service().flushViewClose();
}

bool EntityBrowserController::_refreshWritesPaused() {
    if (m_disposed) return m_state.writesPaused;
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    bool paused = false;
    if (session && !session->service().isDisposed()) {
        try {
            paused = session->service().syncState().isWriteBlocked();
        } catch (...) {
            // Unreadable: the repository's own guard still refuses the write.
            paused = m_state.writesPaused;
        }
    }
    if (paused != m_state.writesPaused) {
        EntityBrowserState::Changes changes;
        changes.writesPaused = paused;
        emitChanges(changes);
    }
    return paused;
}

void EntityBrowserController::beginTextEdit() {
    // A keystroke into a paused database turns the form read-only; what was
    // typed stays in the form.
    if (_refreshWritesPaused()) return;
    if (!m_state.selectedId) return;
    auto it = m_registry->constFind(m_state.activeEntity);
    if (it == m_registry->constEnd()) return;
    const QString entityKey = m_state.activeEntity;
    const SqlValue id = *m_state.selectedId;
    QPointer<EntityBrowserController> self(this);
    [](QPointer<EntityBrowserController> controller, EntityMeta meta, QString key, SqlValue recordId) -> QCoro::Task<> {
        const bool allowed = co_await controller->ensureEditLease(meta, recordId);
        if (!controller || !allowed || controller->m_disposed) co_return;
        if (controller->m_state.activeEntity != key || !controller->m_state.selectedId ||
            !sameRecordId(*controller->m_state.selectedId, recordId))
            co_return;
        controller->noteRealEdit();
    }(self, *it, entityKey, id);
}
