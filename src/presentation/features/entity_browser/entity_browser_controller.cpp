#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/cloud/cloud_sync_coordinator.h"
#include "core/async/timer_clock.h"
#include "application/presets/preset_service.h"
#include "core/errors/app_exception.h"
#include "application/records/entity_rows_reader.h"
#include "data/sqlite/error_text.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kSearchDebounceMs = 150;

}  // namespace

EntityBrowserController::EntityBrowserController(Dependencies d, QObject* parent)
    : QObject(parent), m_store(d.records), m_records(d.records.edits()), m_choices(d.choices),
      m_registry(std::move(d.registry)), m_reads(std::move(d.reads)), m_rowLoads(std::make_unique<ReadSequence>()),
      m_toast(std::move(d.toast)),
      m_messages(d.messages ? std::move(d.messages) : std::make_shared<const EntityBrowserMessages>()),
      m_syncCoordinator(d.syncCoordinator), m_bookingValidator(std::move(d.bookingValidator)),
      m_syncSession(std::move(d.syncSession)), m_clock(d.clock ? d.clock : &TimerClock::system()) {
    m_state.activeEntity = d.initialEntityKey.value_or(defaultInitialEntityKey(*m_registry));
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(kSearchDebounceMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] {
        if (m_disposed) return;
        m_choices.rememberSearch(m_state.activeEntity, m_state.searchText);
        loadRows();
    });
}

EntityBrowserController::~EntityBrowserController() { dispose(); }

PresetService EntityBrowserController::presetService() const { return m_choices.presets(); }

QString EntityBrowserController::defaultInitialEntityKey(const MetaRegistry& registry) {
    QList<const EntityMeta*> titled;
    for (const EntityMeta& meta : registry) {
        if (!meta.title.trimmed().isEmpty()) titled.append(&meta);
    }
    QList<const EntityMeta*> candidates;
    for (const EntityMeta* meta : titled) {
        if (!meta->sidebarHidden) candidates.append(meta);
    }
    if (candidates.isEmpty()) {
        for (const EntityMeta& meta : registry) candidates.append(&meta);
    }
    if (candidates.isEmpty()) return {};
    std::stable_sort(candidates.begin(), candidates.end(), [](const EntityMeta* a, const EntityMeta* b) {
        if (a->sidebarOrder != b->sidebarOrder) return a->sidebarOrder < b->sidebarOrder;
        return a->title < b->title;
    });
    return candidates.front()->entityKey;
}

ViewPreset EntityBrowserController::sanitizePresetForGrid(const EntityMeta& meta, const ViewPreset& preset) {
    return TableViewChoices::gridPreset(meta, preset);
}

bool EntityBrowserController::samePresetRules(const ViewPreset& a, const ViewPreset& b) {
    return TableViewChoices::sameRules(a, b);
}

const EntityMeta& EntityBrowserController::activeMeta() const {
    auto it = m_registry->constFind(m_state.activeEntity);
    if (it == m_registry->constEnd()) throw StateError(QStringLiteral("Unknown entity: ") + m_state.activeEntity);
    return *it;
}

void EntityBrowserController::emitState(const EntityBrowserState& next) {
    if (m_disposed) return;
    EntityBrowserState state = next;
    // The rows belong to the entity and the preset they were read for: a
    // state that shows another entity, or a preset that reads other rows,
    // takes a new read ticket (a read still running for the old view is
    // interrupted and dropped) and marks the rows as loading until a read
    // for it ends.
    if (state.readGeneration == m_state.readGeneration &&
        (state.activeEntity != m_state.activeEntity ||
         (!(state.activePreset == m_state.activePreset) && !sameRowsQuery(state.activePreset, m_state.activePreset)))) {
        state.readGeneration = m_rowLoads->next().generation;
        state.loadingRows = true;
    }
    m_state = state;
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (!m_disposed) emit stream(state);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> EntityBrowserController::init() {
    if (m_disposed || m_initialized) co_return;
    m_initialized = true;
    _subscribeViewStatus();
    QPointer<EntityBrowserController> self(this);
    co_await loadEntity(m_state.activeEntity, true);
    if (!self || m_disposed) co_return;
    m_initialLoadDone = true;
    emit initialLoadFinished();
    _refreshWritesPaused();
    if (!m_syncCoordinator) co_return;
    m_syncUpdatesSub = connect(m_syncCoordinator, &CloudSyncCoordinator::updates, this,
                               [this](const CloudSyncUpdate& update) { queueRemoteRefresh(update); });
    // A pass may pause the database's edits or resume them.
    m_syncPassSub = connect(m_syncCoordinator, &CloudSyncCoordinator::passEnded, this, [this] {
        if (!m_disposed) _refreshWritesPaused();
    });
    if (const std::optional<CloudSyncUpdate> last = m_syncCoordinator->lastUpdate()) queueRemoteRefresh(*last);
}

void EntityBrowserController::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    // Whoever waits for the initial load stops waiting.
    if (!m_initialLoadDone) emit initialLoadFinished();
    m_leaseRenewTimer.reset();
    m_idleTimer.reset();
    releaseLock();
    flushViewClose();
    disconnect(m_viewStatusSub);
    disconnect(m_syncUpdatesSub);
    disconnect(m_syncPassSub);
    m_searchDebounce.stop();
}

QCoro::Task<> EntityBrowserController::loadEntity(QString entityKey, bool restoreSelection) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    try {
        auto found = m_registry->constFind(entityKey);
        if (found == m_registry->constEnd()) throw StateError(QStringLiteral("Unknown entity: ") + entityKey);
        const EntityMeta& meta = *found;

        const TableViewChoices::Opened ui = m_choices.open(meta);
        m_stoppedFormulas = std::make_shared<StoppedFormulas>();

        EntityBrowserState::Changes changes;
        changes.activeEntity = entityKey;
        changes.activePreset = ui.preset;
        changes.searchText = ui.searchText;
        emitChanges(changes);

        co_await loadRows();
        if (!self || m_disposed) co_return;

        if (restoreSelection) {
            if (!ui.selectedId.isValid() || ui.selectedId.isNull()) {
                co_await clearSelection();
            } else {
                const SqlValue stored = SqlValue::fromVariant(ui.selectedId);
                co_await selectRow(stored);
            }
        }
    } catch (const std::exception&) {
        if (!self || m_disposed) co_return;
        // A new ticket: a read of the previous view still running must not
        // land under this entity. The empty rows are this view's, and a new
        // data generation makes the grid drop the rows it shows.
        const ReadTicket ticket = m_rowLoads->next();
        EntityBrowserState::Changes changes;
        changes.rows = RecordRows();
        changes.loadingRows = false;
        changes.loadingDetail = false;
        changes.rowsEntity = m_state.activeEntity;
        changes.rowsGeneration = ticket.generation;
        changes.readGeneration = ticket.generation;
        changes.rowPatch = std::shared_ptr<const RowPatch>();
        changes.dataRefresh = m_state.dataRefresh + 1;
        emitChanges(changes);
        if (m_toast) m_toast(m_messages->loadEntityFailed());
    }
}

QCoro::Task<> EntityBrowserController::loadRows() {
    if (m_disposed) co_return;
    // A copy: the registry may be refilled in place while the read runs.
    const EntityMeta meta = activeMeta();
    QPointer<EntityBrowserController> self(this);
    const ReadTicket ticket = m_rowLoads->next();

    EntityBrowserState::Changes loading;
    loading.loadingRows = true;
    loading.readGeneration = ticket.generation;
    emitChanges(loading);

    // Plain statements only around the co_await: no aggregate or temporary
    // objects in the awaited expression.
    EntityRowsReader::Request request;
    request.entityKey = meta.entityKey;
    request.preset = m_state.activePreset;
    request.searchText = m_state.searchText;
    request.stoppedFormulas = m_stoppedFormulas;
    EntityRowsReader::Result result;
    bool readerFailed = false;
    try {
        QCoro::Task<EntityRowsReader::Result> read = m_reads.rows(m_registry, std::move(request), ticket);
        result = co_await std::move(read);
    } catch (const std::exception& error) {
        // The reader itself failed (its connection could not open, or it was
        // closed); an interrupted read ends here too.
        readerFailed = true;
        result.failedStage = QStringLiteral("entity_list");
        result.error = errorText(error);
    }
    if (!self) co_return;
    if (readerFailed && ticket.isCurrent() && !m_disposed) {
        // The fallback list is read on the worker as well (a failed open is
        // tried again there): every key of a large table is never read on
        // the UI thread.
        try {
            QCoro::Task<RecordRows> read = m_reads.fallbackRows(m_registry, meta, ticket, m_stoppedFormulas);
            result.rows = co_await std::move(read);
        } catch (const std::exception&) {
            result.rows = RecordRows();
            result.fallbackFailed = true;
        }
        if (!self) co_return;
    }
    if (m_disposed) {
        // Nothing is published any more; the state still stops loading.
        m_state.loadingRows = false;
        co_return;
    }
    if (!ticket.isCurrent()) co_return;

    EntityBrowserState::Changes done;
    done.rows = result.rows;
    done.loadingRows = false;
    done.rowsEntity = meta.entityKey;
    done.rowsGeneration = ticket.generation;
    done.dataRefresh = m_state.dataRefresh + 1;
    emitChanges(done);
    if (result.failedStage && m_toast) m_toast(m_messages->gridLoadFailed(*result.failedStage));
}

void EntityBrowserController::setSearchText(const QString& text) {
    if (text == m_state.searchText) return;
    EntityBrowserState::Changes changes;
    changes.searchText = text;
    emitChanges(changes);
    m_searchDebounce.start();
}

QCoro::Task<> EntityBrowserController::onRowTap(SqlValue id) {
    if (!m_state.selectedId) {
        co_await selectRow(id);
    } else if (*m_state.selectedId == id) {
        co_await clearSelection();
    } else {
        co_await selectRow(id);
    }
}

QCoro::Task<> EntityBrowserController::commitPendingFormIfNeeded() {
    if (FormCommitHook hook = m_formCommitHook) co_await hook();
}

QCoro::Task<bool> EntityBrowserController::mayLeaveForm() {
    QPointer<EntityBrowserController> self(this);
    co_await commitPendingFormIfNeeded();
    if (!self || m_disposed) co_return false;
    // A complete new record still being stored is no question for the user:
    // its store waits no longer than its bounded waits, and afterwards the
    // record is either stored (nothing left to ask) or still a draft.
    while (m_draftStore && !m_draftStore->isFinished()) {
        const QFuture<void> store = *m_draftStore;
        co_await store;
        if (!self || m_disposed) co_return false;
    }
    if (!draftHasTypedData()) co_return true;
    const bool discard = !m_askDiscardDraft || m_askDiscardDraft();
    // The question runs an event loop: the browser may have gone, and the
    // draft may have been stored meanwhile.
    if (!self || m_disposed) co_return false;
    if (!discard) co_return false;
    if (!m_state.draftRecord) co_return true;
    // Dropped here, also for a store waiting to save it, so that the steps
    // of the leave that follow find nothing more to ask about.
    ++m_draftNo;
    m_draftEdited = false;
    EntityBrowserState::Changes dropped;
    dropped.draftRecord = std::optional<SqlRow>();
    emitChanges(dropped);
    co_return true;
}

QCoro::Task<bool> EntityBrowserController::finishBeforeQuit() {
    QPointer<EntityBrowserController> self(this);
    if (!co_await mayLeaveForm()) co_return !self || m_disposed;
    if (!self || m_disposed) co_return true;
    co_await releaseLock();
    co_return true;
}

QCoro::Task<> EntityBrowserController::selectRow(SqlValue id) {
    QPointer<EntityBrowserController> self(this);
    const bool leave = co_await mayLeaveForm();
    if (!self || !leave) co_return;
    if (m_state.draftRecord) {
        EntityBrowserState::Changes changes;
        changes.draftRecord = std::optional<SqlRow>();
        emitChanges(changes);
        co_await applySchemaRefreshIfPending();
        if (!self) co_return;
    }
    releaseLock();
    m_choices.rememberSelection(m_state.activeEntity, id.toVariant());

    EntityBrowserState::Changes selecting;
    selecting.selectedId = std::optional<SqlValue>(id);
    selecting.detailRecord = std::optional<SqlRow>();
    selecting.loadingDetail = true;
    emitChanges(selecting);

    const QString entityKey = m_state.activeEntity;
    const std::optional<SqlRow> record = m_store.record(entityKey, id, m_stoppedFormulas);
    if (!record) {
        if (m_toast && !m_disposed) m_toast(m_messages->recordNotFound());
        co_await clearSelection();
        co_return;
    }
    EntityBrowserState::Changes shown;
    shown.detailRecord = record;
    shown.loadingDetail = false;
    emitChanges(shown);
    openView(entityKey, id);
}

QCoro::Task<> EntityBrowserController::clearSelection() {
    QPointer<EntityBrowserController> self(this);
    const bool leave = co_await mayLeaveForm();
    if (!self || !leave) co_return;
    releaseLock();
    m_choices.rememberSelection(m_state.activeEntity, QVariant());
    // A draft closed here is discarded, also for a store waiting to save it.
    if (m_state.draftRecord) ++m_draftNo;
    EntityBrowserState::Changes changes;
    changes.selectedId = std::optional<SqlValue>();
    changes.detailRecord = std::optional<SqlRow>();
    changes.draftRecord = std::optional<SqlRow>();
    changes.loadingDetail = false;
    emitChanges(changes);
    co_await applySchemaRefreshIfPending();
}


