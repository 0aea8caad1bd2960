// Co-editing of the selected record: its view, its edit lease and the
// activity flags of other devices.
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_session.h"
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

QCoro::Task<bool> EntityBrowserController::_requestEditLease(EntityMeta meta, SqlValue id) {
    QPointer<EntityBrowserController> self(this);
    std::shared_ptr<CloudSyncSession> session = m_syncSession;
    // A record other than the one shown (a child being attached) gets its
    // lease for the one write; the view, the renewal and the flags belong to
    // the shown record.
    const bool forShown = isSelected(id) && m_state.activeEntity == meta.entityKey;
    std::optional<CloudLockResult> answer;
    try {
        if (session) {
            CloudSyncService& service = session->service();
            // The lease this browser holds, else one the service still holds
            // for the record (taken by an edit whose browser forgot it).
            std::optional<QString> sentLease = m_leaseToken;
            if (!sentLease) sentLease = service.heldLease(meta.tableName, id.toText());
            const std::optional<QString> viewToken = m_viewToken;
            answer = co_await service.lockRecord(meta.tableName, id, viewToken, sentLease);
            if (answer && answer->locked && (answer->sameDevice || sentLease)) {
                // The lease changed under the edit: taken again once, with
                // the one the service holds now when that is another one,
                // else anew. Never asked of the user.
                std::optional<QString> held = service.heldLease(meta.tableName, id.toText());
                if (held == sentLease) held.reset();
                if (held || sentLease) answer = co_await service.lockRecord(meta.tableName, id, viewToken, held);
            }
        }
    } catch (...) {
        if (!self) co_return false;
        if (!forShown) co_return true;
        m_lockedElsewhere = false;
        _setActivityStatus(false);
        co_return true;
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

void EntityBrowserController::beginTextEdit() {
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
