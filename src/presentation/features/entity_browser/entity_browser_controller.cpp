#include "presentation/features/entity_browser/entity_browser_controller.h"

#include "application/cloud/cloud_sync_coordinator.h"
#include "core/errors/app_exception.h"
#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "application/records/entity_rows_reader.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kSearchDebounceMs = 150;

QStringList uniqueNames(const QStringList& names) { return EntityRepoQueryBuilder::_orderedUnique(names); }

bool isFieldOf(const EntityMeta& meta, const QString& name) { return meta.hasField(name); }

}  // namespace

EntityBrowserController::EntityBrowserController(Dependencies d, QObject* parent)
    : QObject(parent),
      m_entityRepo(d.entityRepo),
      m_records(d.entityRepo),
      m_presetRepo(d.presetRepo),
      m_uiStateRepo(d.uiStateRepo),
      m_registry(std::move(d.registry)),
      m_reader(std::move(d.reader)),
      m_rowLoads(std::make_unique<ReadSequence>()),
      m_toast(std::move(d.toast)),
      m_messages(d.messages ? std::move(d.messages) : std::make_shared<const EntityBrowserMessages>()),
      m_syncCoordinator(d.syncCoordinator),
      m_bookingValidator(std::move(d.bookingValidator)) {
    m_state.activeEntity = d.initialEntityKey.value_or(_defaultInitialEntityKey(*m_registry));
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(kSearchDebounceMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] {
        if (m_disposed) return;
        m_uiStateRepo.setSearchText(m_state.activeEntity, m_state.searchText);
        _loadRows();
    });
}

EntityBrowserController::~EntityBrowserController() { dispose(); }

QString EntityBrowserController::_defaultInitialEntityKey(const MetaRegistry& registry) {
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

ViewPreset EntityBrowserController::_sanitizePresetForGrid(const EntityMeta& meta, const ViewPreset& preset) {
    QStringList columns;
    for (const QString& c : uniqueNames(preset.columns())) {
        if (isFieldOf(meta, c)) columns.append(c);
    }
    if (columns.isEmpty()) columns.append(meta.keyField);
    const auto shown = [&](const QString& name) { return columns.contains(name) && isFieldOf(meta, name); };

    QList<PresetFilter> filters;
    for (const PresetFilter& f : preset.filters()) {
        if (shown(f.field)) filters.append(f);
    }
    QStringList groupBy;
    for (const QString& g : preset.groupBy()) {
        if (shown(g)) groupBy.append(g);
    }
    std::optional<SortSpec> sort;
    if (preset.sort() && shown(preset.sort()->field)) sort = preset.sort();
    QMap<QString, double> widths;
    for (auto it = preset.widths().constBegin(); it != preset.widths().constEnd(); ++it) {
        if (columns.contains(it.key())) widths.insert(it.key(), it.value());
    }
    ViewPreset::Changes changes;
    changes.columns = columns;
    changes.filters = filters;
    changes.groupBy = groupBy;
    changes.sort = sort;
    changes.widths = widths;
    return preset.copyWith(changes);
}

bool EntityBrowserController::_samePresetRules(const ViewPreset& a, const ViewPreset& b) {
    if (a.columns() != b.columns()) return false;
    if (a.widths().size() != b.widths().size()) return false;
    for (auto it = a.widths().constBegin(); it != a.widths().constEnd(); ++it) {
        auto other = b.widths().constFind(it.key());
        if (other == b.widths().constEnd() || *other != it.value()) return false;
    }
    if (a.filters().size() != b.filters().size() || a.groupBy().size() != b.groupBy().size()) return false;
    if (a.sort().has_value() != b.sort().has_value()) return false;
    if (a.sort() && (a.sort()->field != b.sort()->field || a.sort()->asc != b.sort()->asc)) return false;
    for (qsizetype i = 0; i < a.filters().size(); ++i) {
        const PresetFilter& fa = a.filters().at(i);
        const PresetFilter& fb = b.filters().at(i);
        if (fa.field != fb.field || fa.op != fb.op || fa.value != fb.value) return false;
    }
    return a.groupBy() == b.groupBy();
}

const EntityMeta& EntityBrowserController::activeMeta() const {
    auto it = m_registry->constFind(m_state.activeEntity);
    if (it == m_registry->constEnd()) throw StateError(QStringLiteral("Unknown entity: ") + m_state.activeEntity);
    return *it;
}

void EntityBrowserController::_emit(const EntityBrowserState& next) {
    if (m_disposed) return;
    EntityBrowserState state = next;
    // The rows belong to the entity and the preset they were read for: a
    // state that shows another entity, or a preset that reads other rows,
    // takes a new read ticket (a read still running for the old view is
    // interrupted and dropped) and marks the rows as loading until a read
    // for it ends.
    if (state.readGeneration == m_state.readGeneration &&
        (state.activeEntity != m_state.activeEntity ||
         (!(state.activePreset == m_state.activePreset) && !_sameRowsQuery(state.activePreset, m_state.activePreset)))) {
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
    QPointer<EntityBrowserController> self(this);
    co_await _loadEntity(m_state.activeEntity, true);
    if (!self || m_disposed) co_return;
    m_initialLoadDone = true;
    emit initialLoadFinished();
    if (!m_syncCoordinator) co_return;
    m_syncUpdatesSub = connect(m_syncCoordinator, &CloudSyncCoordinator::updates, this,
                               [this](const CloudSyncUpdate& update) { _queueRemoteRefresh(update); });
    if (const std::optional<CloudSyncUpdate> last = m_syncCoordinator->lastUpdate()) _queueRemoteRefresh(*last);
}

void EntityBrowserController::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    // Whoever waits for the initial load stops waiting.
    if (!m_initialLoadDone) emit initialLoadFinished();
    _releaseLock();
    disconnect(m_syncUpdatesSub);
    m_searchDebounce.stop();
}

QCoro::Task<> EntityBrowserController::_loadEntity(QString entityKey, bool restoreSelection) {
    if (m_disposed) co_return;
    QPointer<EntityBrowserController> self(this);
    try {
        auto found = m_registry->constFind(entityKey);
        if (found == m_registry->constEnd()) throw StateError(QStringLiteral("Unknown entity: ") + entityKey);
        const EntityMeta& meta = *found;

        // The preset store answers at once (a few rows on the main
        // connection), so the in-memory "Base" preset stands in only where
        // it has nothing: never, with a working store.
        const ViewPreset base = m_presetRepo.getOrCreateBasePreset(meta);
        const EntityUiState ui = m_uiStateRepo.get(entityKey);
        if (ui.lastPresetId) m_presetRepo.setActivePreset(meta, *ui.lastPresetId);
        ViewPreset preset = m_presetRepo.getActivePreset(meta);
        if (preset.id() < 0) preset = base;
        const ViewPreset sanitized = _sanitizePresetForGrid(meta, preset);
        if (!_samePresetRules(preset, sanitized)) preset = m_presetRepo.updatePreset(sanitized);

        EntityBrowserState::Changes changes;
        changes.activeEntity = entityKey;
        changes.activePreset = preset;
        changes.searchText = ui.searchText.value_or(QString());
        emitChanges(changes);

        co_await _loadRows();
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

std::shared_ptr<const MetaRegistry> EntityBrowserController::readerRegistry() {
    // The reader works on its own copy; a copy of the map shares its data,
    // and a refill of the registry in place makes the next load copy anew.
    if (!m_readerRegistry || !m_readerRegistry->isSharedWith(*m_registry))
        m_readerRegistry = std::make_shared<const MetaRegistry>(*m_registry);
    return m_readerRegistry;
}

QCoro::Task<> EntityBrowserController::_loadRows() {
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
    std::function<EntityRowsReader::Result(EntityRepo&)> body = [request](EntityRepo& repo) {
        return EntityRowsReader::read(repo, request);
    };
    EntityRowsReader::Result result;
    std::shared_ptr<RecordReader> reader = m_reader;
    bool readerFailed = false;
    try {
        QCoro::Task<EntityRowsReader::Result> read =
            reader->read<EntityRowsReader::Result>(readerRegistry(), std::move(body), ticket);
        result = co_await std::move(read);
    } catch (const std::exception& error) {
        // The reader itself failed (its connection could not open, or it was
        // closed); an interrupted read ends here too.
        readerFailed = true;
        result.failedStage = QStringLiteral("entity_list");
        result.error = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    if (readerFailed && ticket.isCurrent() && !m_disposed) {
        // The fallback list is read on the worker as well (a failed open is
        // tried again there): every key of a large table is never read on
        // the UI thread.
        std::function<RecordRows(EntityRepo&)> fallback = [meta](EntityRepo& repo) {
            return EntityRowsReader::readFallback(repo, meta);
        };
        try {
            QCoro::Task<RecordRows> read = reader->read<RecordRows>(readerRegistry(), std::move(fallback), ticket);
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

QCoro::Task<> EntityBrowserController::_commitPendingFormIfNeeded() {
    if (FormCommitHook hook = m_formCommitHook) co_await hook();
}

QCoro::Task<> EntityBrowserController::selectRow(SqlValue id) {
    QPointer<EntityBrowserController> self(this);
    co_await _commitPendingFormIfNeeded();
    if (!self) co_return;
    if (m_state.draftRecord) {
        EntityBrowserState::Changes changes;
        changes.draftRecord = std::optional<SqlRow>();
        emitChanges(changes);
        co_await _applySchemaRefreshIfPending();
        if (!self) co_return;
    }
    _releaseLock();
    m_uiStateRepo.setSelectedId(m_state.activeEntity, id.toVariant());

    EntityBrowserState::Changes selecting;
    selecting.selectedId = std::optional<SqlValue>(id);
    selecting.detailRecord = std::optional<SqlRow>();
    selecting.loadingDetail = true;
    emitChanges(selecting);

    const QString entityKey = m_state.activeEntity;
    const std::optional<SqlRow> record = m_entityRepo.getById(entityKey, id);
    if (!record) {
        if (m_toast && !m_disposed) m_toast(m_messages->recordNotFound());
        co_await clearSelection();
        co_return;
    }
    EntityBrowserState::Changes shown;
    shown.detailRecord = record;
    shown.loadingDetail = false;
    emitChanges(shown);
    _openView(entityKey, id);
}

QCoro::Task<> EntityBrowserController::clearSelection() {
    QPointer<EntityBrowserController> self(this);
    co_await _commitPendingFormIfNeeded();
    if (!self) co_return;
    _releaseLock();
    m_uiStateRepo.setSelectedId(m_state.activeEntity, QVariant());
    EntityBrowserState::Changes changes;
    changes.selectedId = std::optional<SqlValue>();
    changes.detailRecord = std::optional<SqlRow>();
    changes.draftRecord = std::optional<SqlRow>();
    changes.loadingDetail = false;
    emitChanges(changes);
    co_await _applySchemaRefreshIfPending();
}

void EntityBrowserController::_openView(const QString& entityKey, const SqlValue& id) {
    auto it = m_registry->constFind(entityKey);
    if (it == m_registry->constEnd()) return;
    m_viewTable = it->tableName;
    m_viewRecordId = id;
    m_lockedElsewhere = false;
    m_lockMessage.reset();
    EntityBrowserState::Changes changes;
    changes.viewedElsewhere = false;
    changes.editedElsewhere = false;
    emitChanges(changes);
}

QCoro::Task<> EntityBrowserController::_releaseLock(bool closeView) {
    m_leaseFree = false;
    if (closeView) {
        m_viewTable.reset();
        m_viewRecordId.reset();
    }
    co_return;
}

QCoro::Task<bool> EntityBrowserController::_ensureEditLease(EntityMeta meta, SqlValue id) {
    // Without a cloud connection the lock is granted without a lease.
    m_viewTable = meta.tableName;
    m_viewRecordId = id;
    m_lockedElsewhere = false;
    m_lockMessage.reset();
    m_leaseFree = true;
    co_return true;
}

void EntityBrowserController::_noteRealEdit() {
    m_lastRealEditAt = QDateTime::currentDateTime();
    ++m_editSeq;
}

std::optional<QString> EntityBrowserController::_lockBlockMessage(const EntityMeta& meta, const SqlValue& id) const {
    if (m_lockedElsewhere && m_viewTable == meta.tableName && m_viewRecordId == id)
        return m_lockMessage.value_or(m_messages->recordLocked());
    return std::nullopt;
}

QCoro::Task<> EntityBrowserController::_triggerSync() { co_return; }

void EntityBrowserController::beginTextEdit() {
    if (!m_state.selectedId) return;
    auto it = m_registry->constFind(m_state.activeEntity);
    if (it == m_registry->constEnd()) return;
    const QString entityKey = m_state.activeEntity;
    const SqlValue id = *m_state.selectedId;
    QPointer<EntityBrowserController> self(this);
    [](QPointer<EntityBrowserController> controller, EntityMeta meta, QString key, SqlValue recordId) -> QCoro::Task<> {
        const bool allowed = co_await controller->_ensureEditLease(meta, recordId);
        if (!controller || !allowed || controller->m_disposed) co_return;
        if (controller->m_state.activeEntity != key || controller->m_state.selectedId != recordId) co_return;
        controller->_noteRealEdit();
    }(self, *it, entityKey, id);
}
