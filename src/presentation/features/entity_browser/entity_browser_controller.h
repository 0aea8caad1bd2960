#pragma once

#include "application/cloud/cloud_sync_update.h"
#include "application/records/resource_booking_validator.h"
#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/entity_browser_messages.h"
#include "presentation/features/entity_browser/entity_browser_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class CloudSyncCoordinator;
class EntityRepo;
class PresetDbRepo;
class RecordReader;
class SharedPrefsUiStateRepo;
class ReadSequence;

// The browsing state of the entity browser for one open database: the
// entity shown, its preset, its rows, the search text and the selected
// record. Every change makes a new EntityBrowserState, kept as `state()` and
// published on `stream`.
//
// Row loads run on the database's record reader (a worker thread), so the UI
// thread never waits for a large table; preset and UI-state reads and the
// selected record are a few rows on the main connection. Only the newest row
// load counts: an earlier one still running is interrupted, and its result
// is dropped whenever it arrives.
//
// The controller borrows the repositories and the sync coordinator (their
// owner keeps them alive while it lives) and owns its timers. The registry
// is an immutable snapshot shared with the repositories and the read worker;
// a structure refresh hands a new snapshot to each of them and announces it
// on `registryChanged`. After `dispose` nothing is published.
//
// Sync updates of the coordinator are applied one after another: rows and
// the selected record are read again, and after a structure rebuild the
// registry as well. While a draft is open they wait until it goes. Records are edited here without a cloud connection:
// an edit is allowed at once and no other device is reported.
class EntityBrowserController : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        EntityRepo& entityRepo;
        PresetDbRepo& presetRepo;
        SharedPrefsUiStateRepo& uiStateRepo;
        // The registry the host page and `entityRepo` hold; never empty.
        std::shared_ptr<const MetaRegistry> registry;
        std::shared_ptr<RecordReader> reader;
        std::optional<QString> initialEntityKey;
        std::shared_ptr<const EntityBrowserMessages> messages;
        std::function<void(const QString&)> toast;
        // The sync coordinator of the open database; none keeps the browser
        // local (no updates are followed).
        CloudSyncCoordinator* syncCoordinator = nullptr;
        // The resource booking check before a save; none skips it.
        std::shared_ptr<ResourceBookingValidator> bookingValidator = nullptr;
    };

    explicit EntityBrowserController(Dependencies dependencies, QObject* parent = nullptr);
    ~EntityBrowserController() override;

    EntityRepo& entityRepo() const { return m_entityRepo; }
    PresetDbRepo& presetRepo() const { return m_presetRepo; }
    SharedPrefsUiStateRepo& uiStateRepo() const { return m_uiStateRepo; }
    // The registry in force; a structure refresh replaces it.
    const MetaRegistry& registry() const { return *m_registry; }
    std::shared_ptr<const MetaRegistry> registrySnapshot() const { return m_registry; }
    const EntityBrowserState& state() const { return m_state; }
    // The sync coordinator of the open database, or none (a long write job
    // pauses it).
    CloudSyncCoordinator* syncCoordinator() const { return m_syncCoordinator; }

    void setToast(std::function<void(const QString&)> toast) { m_toast = std::move(toast); }
    void setMessages(std::shared_ptr<const EntityBrowserMessages> messages) { m_messages = std::move(messages); }

    // Loads the initial entity with its stored preset, search and selection;
    // runs once.
    QCoro::Task<> init();
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The rows shown now; a snapshot later loads do not change.
    RecordRows visibleRows() const { return m_state.rows; }
    // The active entity's metadata; a StateError when the registry lacks it.
    const EntityMeta& activeMeta() const;

    // The search text as typed; rows are loaded 150 ms after the last change.
    void setSearchText(const QString& text);
    QCoro::Task<> onRowTap(SqlValue id);
    QCoro::Task<> selectRow(SqlValue id);
    QCoro::Task<> clearSelection();

    // Navigation. Each operation that shows another record first awaits the
    // form commit hook. changeEntity and openRecord keep the entity as the
    // database's last one; openRelated and goBack do not.
    QCoro::Task<> changeEntity(QString key);
    QCoro::Task<> openRecord(QString key, SqlValue id);
    QCoro::Task<> onCalendarRecordTap(QString key, SqlValue id);
    QCoro::Task<> openRelated(QString key, SqlValue id);
    QCoro::Task<> goBack();
    bool canGoBack() const { return !m_state.navStack.isEmpty(); }
    // The back stack with `entry` pushed, at most kMaxNavEntries long
    // (oldest dropped); the state is not changed.
    static constexpr int kMaxNavEntries = 4;
    QList<NavEntry> _pushNavEntry(const NavEntry& entry) const;
    // The number 7 and the text 7 name one record.
    static bool _sameRecordId(const SqlValue& a, const SqlValue& b);

    // Presets. Failures of the preset store reach the caller and leave the
    // shown preset as it was.
    QCoro::Task<> changePreset(qint64 id);
    // Stores a preset the grid hands back and shows what storage holds. Rows
    // are read again only when the set of columns, the filters or the sort
    // changed: widths, order, grouping, totals and collapsed groups change
    // no row read from storage.
    QCoro::Task<> updatePreset(ViewPreset preset);
    // Whether rows read for `a` and for `b` are the same rows.
    static bool _sameRowsQuery(const ViewPreset& a, const ViewPreset& b);

    // The table list's arrangement, stored in the database file. All rows of
    // one call are written together; a failure changes nothing and is thrown.
    void updateSidebarOrder(const QStringList& keys);
    void updateSidebarHidden(const QSet<QString>& hidden);
    // Keeps the entity as the one to open next time; failures are ignored.
    void _storeLastEntityKey(const QString& key);
    static inline const QString kLastEntityKey = QStringLiteral("last_entity_key");

    // Reads the rows and the selected record again, after the bulk update
    // or the CSV import changed records.
    QCoro::Task<> refreshCurrentView();

    // Set by the record form: saves its pending edits before another record
    // is shown.
    using FormCommitHook = std::function<QCoro::Task<>()>;
    void setFormCommitHook(FormCommitHook hook) { m_formCommitHook = std::move(hook); }
    void unregisterFormCommitHook() { m_formCommitHook = nullptr; }

    // A keystroke in a text editor of the selected record.
    void beginTextEdit();

    // Saves one field of the selected record (or merges it into the draft):
    // `field` a field name of the active entity, `value` its new storage
    // value (null for none), `expectedSelectedId` the id of the record the
    // form showed when it was edited (none for a draft). Completes when the
    // save is done. A stale or unchanged edit does nothing; a refusal (lease,
    // rule, booking) shows its message and puts the stored row back. The
    // write, the linked one-to-one records and the field actions are one
    // unit: an error keeps none of it, puts the stored row back
    // (`formRefresh` + 1) and reaches the caller.
    QCoro::Task<> patchDetailField(QString field, SqlValue value, std::optional<SqlValue> expectedSelectedId);

    // The rule guard and the derived values of a field edit (synchronous:
    // every step reads the main connection).
    std::optional<QString> _checkGuard(const EntityMeta& meta, const SqlValue& id, const QString& scope,
                                       const std::optional<QString>& fieldName = std::nullopt,
                                       const std::optional<SqlRow>& recordOverride = std::nullopt);
    SqlRow _applyCrossFilters(const EntityMeta& meta, const QString& field, const SqlRow& record);
    SqlRow _applyAutoFillRules(const EntityMeta& meta, const QString& field, const SqlRow& record);
    void _syncOneToOneLookup(const EntityMeta& meta, const SqlValue& id, const QString& field,
                             const SqlValue& oldValue, const SqlValue& newValue);
    // Field-change actions, then link (missing to present) or unlink.
    void _runFieldActions(const EntityMeta& meta, const SqlValue& id, const QString& field, const SqlValue& oldValue,
                          const SqlValue& newValue);
    static bool _isMissing(const SqlValue& value);
    bool _validateResourceBookingBeforeSave(const EntityMeta& meta, const SqlRow& values,
                                            const std::optional<SqlValue>& id);
    QString _resourceBookingDetails(const EntityMeta& meta, const QList<ResourceBookingViolation>& violations);
    std::optional<QString> _resourceDisplayLabel(const EntityMeta& meta, const ResourceBookingViolation& violation);
    void setBookingValidator(std::shared_ptr<ResourceBookingValidator> validator) {
        m_bookingValidator = std::move(validator);
    }

    static QString _defaultInitialEntityKey(const MetaRegistry& registry);
    static ViewPreset _sanitizePresetForGrid(const EntityMeta& meta, const ViewPreset& preset);
    static bool _samePresetRules(const ViewPreset& a, const ViewPreset& b);

    void _emit(const EntityBrowserState& state);
    QCoro::Task<> _loadEntity(QString entityKey, bool restoreSelection);
    QCoro::Task<> _loadRows();
    QCoro::Task<> _commitPendingFormIfNeeded();

    // Sync updates: a serial queue, each step applying one update unless it
    // was applied already or a draft is open.
    void _queueRemoteRefresh(const CloudSyncUpdate& update);
    QCoro::Task<> _applySchemaRefreshIfPending();
    QCoro::Task<> _applySchemaRefreshNow();
    QCoro::Task<> _refreshRegistryFromDb();
    QCoro::Task<> _refreshAfterRemoteSync();
    // True while queued updates are being applied.
    bool _remoteRefreshRunning() const { return m_remoteRefreshRunning; }

    // Coroutines take their arguments by value: a caller need not keep them
    // alive while they run.
    // Editing without a cloud connection: the record view is local, every
    // edit is allowed at once, and no sync is requested.
    void _openView(const QString& entityKey, const SqlValue& id);
    QCoro::Task<> _releaseLock(bool closeView = true);
    QCoro::Task<bool> _ensureEditLease(EntityMeta meta, SqlValue id);
    void _noteRealEdit();
    std::optional<QString> _lockBlockMessage(const EntityMeta& meta, const SqlValue& id) const;
    QCoro::Task<> _triggerSync();

signals:
    // Every new state, delivered from the event loop in order.
    void stream(const EntityBrowserState& state);
    // A structure refresh replaced the registry.
    void registryChanged(std::shared_ptr<const MetaRegistry> registry);

private:
    void emitChanges(const EntityBrowserState::Changes& changes) { _emit(m_state.copyWith(changes)); }
    std::shared_ptr<const MetaRegistry> readerRegistry();
    // Emits `key` as the active entity with nothing selected.
    void showEntity(const QString& key, bool dropDraft);
    QCoro::Task<> refreshView(bool stopWhenDisposed);
    QCoro::Task<> runRemoteRefreshQueue();
    QCoro::Task<> applyRemoteUpdate(CloudSyncUpdate update);
    void setRegistry(std::shared_ptr<const MetaRegistry> registry);
    // The save of patchDetailField from the stamps on (a stored record).
    QCoro::Task<> saveRecordEdit(EntityMeta meta, SqlValue id, QString field, SqlValue oldValue, SqlValue value,
                                 SqlRow working, SqlRow derived, SqlRow before);
    // A save that was refused or failed: the stored row is shown again.
    void restoreStoredRow(const EntityMeta& meta, const SqlValue& id);
    bool isSelected(const SqlValue& id) const;
    // Shows the saved record in the rows: in place when nothing but its own
    // row of the shown table was written and no grouping field changed,
    // else by a reload.
    QCoro::Task<> showSavedRow(EntityMeta meta, std::shared_ptr<const SaveWrites> writes, QStringList changedNames,
                               SqlRow before, std::optional<SqlRow> after);
    bool patchSavedRow(const EntityMeta& meta, const SaveWrites& writes, const QStringList& changedNames,
                       const SqlRow& before, const std::optional<SqlRow>& after);
    // Hands an edited draft to the draft persistence; the draft stays a
    // draft until it can be stored.
    QCoro::Task<> _tryPersistDraft(EntityMeta meta, SqlRow draft);

    EntityRepo& m_entityRepo;
    PresetDbRepo& m_presetRepo;
    SharedPrefsUiStateRepo& m_uiStateRepo;
    std::shared_ptr<const MetaRegistry> m_registry;
    std::shared_ptr<const MetaRegistry> m_readerRegistry;
    std::shared_ptr<RecordReader> m_reader;
    std::unique_ptr<ReadSequence> m_rowLoads;
    std::function<void(const QString&)> m_toast;
    std::shared_ptr<const EntityBrowserMessages> m_messages;
    EntityBrowserState m_state;
    bool m_disposed = false;
    bool m_initialized = false;
    QTimer m_searchDebounce;
    FormCommitHook m_formCommitHook;

    CloudSyncCoordinator* m_syncCoordinator = nullptr;
    std::shared_ptr<ResourceBookingValidator> m_bookingValidator;
    QMetaObject::Connection m_syncUpdatesSub;
    std::deque<CloudSyncUpdate> m_remoteRefreshChain;
    bool m_remoteRefreshRunning = false;
    qint64 m_appliedChangeCount = 0;
    qint64 m_appliedSchemaRefreshCount = 0;
    bool m_remoteRefreshPending = false;
    bool m_schemaRefreshPending = false;

    std::optional<QString> m_viewTable;
    std::optional<SqlValue> m_viewRecordId;
    bool m_lockedElsewhere = false;
    std::optional<QString> m_lockMessage;
    bool m_leaseFree = false;
    std::optional<QDateTime> m_lastRealEditAt;
    int m_editSeq = 0;
};
