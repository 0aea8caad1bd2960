#pragma once

#include "application/cloud/cloud_lock_result.h"
#include "application/cloud/cloud_sync_update.h"
#include "application/cloud/cloud_view_status.h"
#include "application/import/csv_import_job.h"
#include "application/presets/table_view_choices.h"
#include "application/records/browser_reads.h"
#include "application/records/browser_record_store.h"
#include "application/records/bulk_update_target.h"
#include "application/records/record_edit_service.h"
#include "application/records/resource_booking_validator.h"
#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/entity_browser_messages.h"
#include "presentation/features/entity_browser/entity_browser_state.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"
#include "presentation/widgets/record_form/record_form_host.h"
#include "presentation/widgets/relations/relations_host.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class CloudSyncCoordinator;
class CloudSyncService;
class CloudSyncSession;
class QWidget;
class TimerClock;
class PresetService;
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
// is dropped whenever it arrives. The rows carry the entity and the read
// they came from; a state that shows another entity, or a preset that reads
// other rows, takes a new read ticket at once (see emitState), so the rows of
// the table shown before never pass for the new one's: visibleRows, the
// in-place patches of a save or a delete and the grid use them only while
// state().rowsCurrent().
//
// The controller reaches the database through application handles: the
// record store, the table choices (presets and the per-device UI state) and
// the worker reads. It borrows what they stand on and the sync coordinator
// (their owner keeps them alive while it lives) and owns its timers. The
// registry is an immutable snapshot shared with the record store and the
// read worker; a structure refresh hands a new snapshot to each of them and
// announces it on `registryChanged`. After `dispose` nothing is published.
//
// Sync updates of the coordinator are applied one after another: rows and
// the selected record are read again, and after a structure rebuild the
// registry as well. While a draft is open they wait until it goes.
//
// Co-editing (entity_browser_controller_lease.cpp): the selected record is
// announced as viewed through the sync service, and the first keystroke or
// write takes an edit lease on it from the server, renewed every 10 s while
// the user keeps editing and given back 15 s after the last edit once the
// record's changes are sent. A refused lease blocks the edit with its
// reason; the state's `viewedElsewhere` and `editedElsewhere` tell of other
// devices and clear themselves 32 s after the last status that set them.
// Without a cloud connection every edit is allowed at once.
class EntityBrowserController : public QObject,
                                public RecordFormHost,
                                public LookupFieldHost,
                                public RelationsHost,
                                public BulkUpdateTarget {
    Q_OBJECT
public:
    struct Dependencies {
        // The records on the main connection.
        BrowserRecordStore records;
        // Each table's preset, search text and selection.
        TableViewChoices choices;
        // The registry the host page and `records` hold; never empty.
        std::shared_ptr<const MetaRegistry> registry;
        // The long reads on the worker connection.
        BrowserReads reads;
        std::optional<QString> initialEntityKey;
        std::shared_ptr<const EntityBrowserMessages> messages;
        std::function<void(const QString&)> toast;
        // The sync coordinator of the open database; none keeps the browser
        // local (no updates are followed).
        CloudSyncCoordinator* syncCoordinator = nullptr;
        // The resource booking check before a save; none skips it.
        std::shared_ptr<ResourceBookingValidator> bookingValidator = nullptr;
        // The sync session of the open database (its service takes the
        // record views and leases); none edits without leases.
        std::shared_ptr<CloudSyncSession> syncSession = nullptr;
        // The clock of the lease, idle and status timers; the process clock
        // when none.
        TimerClock* clock = nullptr;
    };

    explicit EntityBrowserController(Dependencies dependencies, QObject* parent = nullptr);
    ~EntityBrowserController() override;

    // The preset list and templates of the tables (the preset bar's).
    PresetService presetService() const;
    // The registry in force; a structure refresh replaces it.
    const MetaRegistry& registry() const override { return *m_registry; }
    std::shared_ptr<const MetaRegistry> registrySnapshot() const override { return m_registry; }
    const EntityBrowserState& state() const { return m_state; }
    // The record of the formulas the current load of the entity met stopped
    // by their budget; the calendar mode reads through it too.
    const std::shared_ptr<StoppedFormulas>& stoppedFormulas() const { return m_stoppedFormulas; }
    // The sync coordinator of the open database, or none (a long write job
    // pauses it).
    CloudSyncCoordinator* syncCoordinator() const override { return m_syncCoordinator; }

    void setToast(std::function<void(const QString&)> toast) { m_toast = std::move(toast); }
    // Shows a text through the toast callback, when there is one.
    void toast(const QString& text) const override {
        if (m_toast) m_toast(text);
    }
    const EntityBrowserMessages& messages() const { return *m_messages; }
    void setMessages(std::shared_ptr<const EntityBrowserMessages> messages) { m_messages = std::move(messages); }

    // Loads the initial entity with its stored preset, search and selection;
    // runs once.
    QCoro::Task<> init();
    // Whether init has loaded the initial entity (its selection restored);
    // initialLoadFinished tells when, or when the controller is disposed
    // first.
    bool initialLoadDone() const { return m_initialLoadDone; }
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // The rows shown now; a snapshot later loads do not change. Empty while
    // the rows are not the active view's (state().rowsCurrent()): a table
    // that is loading lends no rows of the table shown before it.
    RecordRows visibleRows() const override { return m_state.rowsCurrent() ? m_state.rows : RecordRows(); }
    // The active entity's metadata; a StateError when the registry lacks it.
    const EntityMeta& activeMeta() const override;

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
    QCoro::Task<> openRelated(QString key, SqlValue id) override;
    QCoro::Task<> goBack();
    bool canGoBack() const { return !m_state.navStack.isEmpty(); }
    // The back stack with `entry` pushed, at most kMaxNavEntries long
    // (oldest dropped); the state is not changed.
    static constexpr int kMaxNavEntries = 4;
    QList<NavEntry> pushNavEntry(const NavEntry& entry) const;
    // The number 7 and the text 7 name one record.
    static bool sameRecordId(const SqlValue& a, const SqlValue& b);

    // Presets. Failures of the preset store reach the caller and leave the
    // shown preset as it was.
    QCoro::Task<> changePreset(qint64 id);
    // Stores a preset the grid hands back and shows what storage holds. Rows
    // are read again only when the set of columns, the filters or the sort
    // changed: widths, order, grouping, totals and collapsed groups change
    // no row read from storage.
    QCoro::Task<> updatePreset(ViewPreset preset);
    // Whether rows read for `a` and for `b` are the same rows.
    static bool sameRowsQuery(const ViewPreset& a, const ViewPreset& b);

    // The table list's arrangement, stored in the database file. All rows of
    // one call are written together; a failure changes nothing and is thrown.
    void updateSidebarOrder(const QStringList& keys);
    void updateSidebarHidden(const QSet<QString>& hidden);
    // Keeps the entity as the one to open next time; failures are ignored.
    void storeLastEntityKey(const QString& key);
    static inline const QString kLastEntityKey = QStringLiteral("last_entity_key");

    // Reads the rows and the selected record again, after the bulk update
    // or the CSV import changed records.
    QCoro::Task<> refreshCurrentView() override;

    // The bulk update of the active table (entity_browser_controller_bulk_update.cpp).
    bool shownRowsCurrent() const override { return m_state.rowsCurrent(); }
    BulkUpdatePreview previewBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                        const QList<BulkUpdateSpec>& specs) override;
    std::unique_ptr<BulkUpdateWork> beginBulkUpdate(const QString& entityKey, const QList<SqlValue>& ids,
                                                    const QList<BulkUpdateSpec>& specs) override;
    QObject* writeGateOwner() override { return this; }

    // CSV import into the table of `meta` (entity_browser_controller_import.cpp):
    // the service over the repository's connection, with the edit rules'
    // update check only under respectRestrictions; then the rows are
    // reloaded and, when something was logged, sync is requested. A failure
    // of the import reaches the caller (rows are then not reloaded).
    QCoro::Task<CsvImportResult> importCsv(CsvImportMapping mapping, EntityMeta meta, CsvImportMode mode, CsvRows rows,
                                           CsvImportRulePolicy policy);
    // The same import as a job the caller runs chunk by chunk (a long write
    // job with progress and Cancel): none for an empty mapping (its result
    // in `refused`). Fails before anything is written while the cloud write
    // block is set.
    std::unique_ptr<CsvImportJob> beginCsvImport(const CsvImportMapping& mapping, const EntityMeta& meta,
                                                 CsvImportMode mode, CsvImportRulePolicy policy,
                                                 std::optional<CsvImportResult>& refused);
    // After a committed import: reloads the rows, requests sync when needed.
    QCoro::Task<> finishCsvImport(CsvImportResult result);

    // Set by the record form: saves its pending edits before another record
    // is shown.
    void setFormCommitHook(FormCommitHook hook) override { m_formCommitHook = std::move(hook); }
    void unregisterFormCommitHook() override { m_formCommitHook = nullptr; }
    std::optional<SqlValue> selectedId() const override { return m_state.selectedId; }
    int relationsRefresh() const override { return m_state.relationsRefresh; }

    // The lookup fields of the form: labels and candidates are read on the
    // read worker (entity_browser_controller_lookup.cpp).
    std::shared_ptr<const MetaRegistry> lookupRegistry() const override { return m_registry; }
    QCoro::Task<> readForLookup(RepoRead read, ReadTicket ticket) override;
    void showLookupToast(const QString& text) override {
        if (m_toast) m_toast(text);
    }

    // A keystroke in a text editor of the selected record.
    void beginTextEdit() override;
    // Reads whether record edits of the database are paused (the cloud
    // sync's write block) and shows it in the state; true when paused.
    bool _refreshWritesPaused();

    // Saves one field of the selected record (or merges it into the draft):
    // `field` a field name of the active entity, `value` its new storage
    // value (null for none), `expectedSelectedId` the id of the record the
    // form showed when it was edited (none for a draft). Completes when the
    // save is done. A stale or unchanged edit does nothing; a refusal (lease,
    // rule, booking) shows its message and puts the stored row back. The
    // write, the linked one-to-one records and the field actions are one
    // unit: an error keeps none of it, puts the stored row back
    // (`formRefresh` + 1) and reaches the caller.
    QCoro::Task<> patchDetailField(QString field, SqlValue value, std::optional<SqlValue> expectedSelectedId) override;
    // The same save, telling the form how it ended: held when the lease was
    // refused or edits are paused, so that the form keeps what was typed.
    QCoro::Task<FieldSave> saveDetailField(QString field, SqlValue value,
                                           std::optional<SqlValue> expectedSelectedId) override;

    // New records. Each opens a draft (bools that must hold a value start
    // as 0, then the defaults) that is stored once every required field is
    // filled: at once with `autoPersist`, else at its first edit.
    QCoro::Task<> createRecord(bool autoPersist = true);
    // A draft of `entityKey` holding `prefill` (a calendar date's record).
    QCoro::Task<> openCreateRecord(QString entityKey, SqlRow prefill);
    // A lookup dialog's Create: with an origin, the origin is pushed on the
    // back stack, the draft waits for its first edit and, once stored, its
    // id is written into the origin's lookup field.
    QCoro::Task<> openEntityForCreate(QString entityKey, std::optional<QString> fromEntity = std::nullopt,
                                      std::optional<QString> fromField = std::nullopt,
                                      std::optional<SqlValue> fromId = std::nullopt) override;
    // A child-record section's Add: a draft of the child with its foreign
    // key set to the parent, the parent pushed on the back stack.
    QCoro::Task<> createRelatedRecord(QString childEntityKey, QString foreignKeyField, SqlValue parentId) override;
    void bumpRelationsRefresh() override;
    // A child-record section's Find and attach
    // (entity_browser_controller_attach.cpp): asks for a child without a
    // parent in a find dialog over `dialogParent`, then writes the parent's
    // value (its key, or its parent field's value) into the child's foreign
    // key as a field save does: the child's lease, its rules, the booking
    // check, then the write with its field-change and link actions as one
    // unit. Every refusal and failure is shown and leaves nothing written;
    // the sections reload only after an attach.
    QCoro::Task<> attachExistingChild(CollectionRelationMeta relation, SqlValue parentKey,
                                      QWidget* dialogParent = nullptr) override;
    // The write of attachExistingChild once the child is chosen.
    QCoro::Task<> attachChild(EntityMeta child, SqlValue childId, QString foreignKey, SqlValue attachValue);

    // Deletes the selected record: lease, delete rules, resource usage, then
    // as one unit the delete actions, the clearing of references to it, the
    // delete and the field actions that depended on it. Every failure is
    // shown; a failed unit leaves nothing changed.
    QCoro::Task<> deleteSelected();
    // Runs a stored action on the selected record (a field's or the form's
    // button). Nothing selected shows "Save the record first."; a failure
    // shows "Action failed: " and its text, the action's writes undone.
    QCoro::Task<> runFieldAction(QString actionId) override;
    QCoro::Task<> runFormAction(QString actionId) override;

    // The child-record sections (entity_browser_controller_relations.cpp):
    // the open record as a state shows it, the relation presets on the
    // preset store and the child reads on the read worker (the main
    // connection when there is none).
    RecordView recordView() const override { return recordViewOf(m_state); }
    static RecordView recordViewOf(const EntityBrowserState& state);
    QMetaObject::Connection followRecordView(QObject* receiver, std::function<void(const RecordView&)> slot) override;
    bool sameRecord(const SqlValue& a, const SqlValue& b) const override { return sameRecordId(a, b); }
    ViewPreset scopedPreset(const QString& scopeKey, const EntityMeta& child, const QStringList& columns,
                            const QStringList& totals) override;
    ViewPreset storePreset(const ViewPreset& preset) override;
    void resetScopedPreset(const QString& scopeKey) override;
    ViewPreset presetForGrid(const EntityMeta& meta, const ViewPreset& preset) const override {
        return sanitizePresetForGrid(meta, preset);
    }
    QCoro::Task<RelationRowsReader::Result> readRelationRows(RelationRowsReader::Request request) override;
    QCoro::Task<RelationRowsReader::Changes> readRelationChanges(RelationRowsReader::Request request,
                                                                 QSet<qint64> childKeys,
                                                                 QHash<QString, QSet<qint64>> labelKeys) override;
    QString saveRecordFirstText() const override { return m_messages->saveRecordFirst(); }

    // The pending link-back of a record created from a lookup dialog.
    struct LookupCreateReturn {
        QString fromEntity;
        SqlValue fromId;
        QString fromField;
        QString entityKey;
    };
    const std::optional<LookupCreateReturn>& pendingLookupCreate() const { return m_pendingLookupCreate; }

    bool isDraftValid(const EntityMeta& meta, const SqlRow& record) const;
    // The required fields the record misses, in field order.
    QList<FieldMeta> missingRequired(const EntityMeta& meta, const SqlRow& record) const;
    // The defaults of the fields the record misses (see MetaActionStepExecutor::defaultsWith),
    // expressions evaluated by ResourceBookingExpression::evalExpr.
    SqlRow applyDefaults(const EntityMeta& meta, const SqlRow& record);

    // The rule guard and the derived values of a field edit (synchronous:
    // every step reads the main connection).
    // The guard of one field edit of a stored record, for a field save and
    // an attach alike: the record's edit lease, its record rules, then its
    // field rules over `candidate` (the record with the edit). A block shows
    // its message.
    enum class FieldEditGuard { Allowed, NoLease, Blocked };
    QCoro::Task<FieldEditGuard> guardFieldEdit(EntityMeta meta, SqlValue id, QString field, SqlRow candidate);
    std::optional<QString> checkGuard(const EntityMeta& meta, const SqlValue& id, const QString& scope,
                                      const std::optional<QString>& fieldName = std::nullopt,
                                      const std::optional<SqlRow>& recordOverride = std::nullopt);
    SqlRow applyCrossFilters(const EntityMeta& meta, const QString& field, const SqlRow& record);
    SqlRow applyAutoFillRules(const EntityMeta& meta, const QString& field, const SqlRow& record);
    static bool isMissing(const SqlValue& value);
    bool validateResourceBookingBeforeSave(const EntityMeta& meta, const SqlRow& values,
                                           const std::optional<SqlValue>& id);
    QString resourceBookingDetails(const EntityMeta& meta, const QList<ResourceBookingViolation>& violations);
    std::optional<QString> resourceDisplayLabel(const EntityMeta& meta, const ResourceBookingViolation& violation);
    void setBookingValidator(std::shared_ptr<ResourceBookingValidator> validator) {
        m_bookingValidator = std::move(validator);
    }

    static QString defaultInitialEntityKey(const MetaRegistry& registry);
    static ViewPreset sanitizePresetForGrid(const EntityMeta& meta, const ViewPreset& preset);
    static bool samePresetRules(const ViewPreset& a, const ViewPreset& b);

    void emitState(const EntityBrowserState& state);
    QCoro::Task<> loadEntity(QString entityKey, bool restoreSelection);
    QCoro::Task<> loadRows();
    QCoro::Task<> commitPendingFormIfNeeded() override;
    // Every way out of the open record form passes here first (another row,
    // table, record or new record, the back stack, the pane's close, the
    // calendar's taps, the page going, the program's end). The form's typed
    // edits are saved: a stored record's into the record, a new record's into
    // its draft, which is stored once it is complete. A new record that still
    // holds typed data and is not stored is dropped only when the question
    // set by `setDraftDiscardQuestion` answers so. A new record whose store
    // is on its way (its waits are bounded) is not asked about: the way out
    // waits for that store and goes on once the record is stored; only a
    // record the store could not keep is asked about. False when the user
    // keeps it: the caller then leaves the form, the draft and the selection
    // as they are.
    QCoro::Task<bool> mayLeaveForm();
    // Asks whether a new record's typed data may be discarded; true
    // discards. Without a question leaving discards (no page to ask on).
    void setDraftDiscardQuestion(std::function<bool()> ask) { m_askDiscardDraft = std::move(ask); }
    // Before the program ends: leaving the form as above, then the open
    // record's lease is given back once its changes are sent. False when
    // the user keeps a new record: the program stays.
    QCoro::Task<bool> finishBeforeQuit();
    // A new record is open that the user has typed into and that is not
    // stored yet: closing it would lose what was typed.
    bool draftHasTypedData() const { return m_state.draftRecord.has_value() && m_draftEdited; }

    // Sync updates: a serial queue, each step applying one update unless it
    // was applied already or a draft is open.
    void queueRemoteRefresh(const CloudSyncUpdate& update);
    QCoro::Task<> applySchemaRefreshIfPending();
    QCoro::Task<> applySchemaRefreshNow();
    QCoro::Task<> refreshRegistryFromDb();
    QCoro::Task<> refreshAfterRemoteSync();
    // True while queued updates are being applied.
    bool remoteRefreshRunning() const { return m_remoteRefreshRunning; }

    // Coroutines take their arguments by value: a caller need not keep them
    // alive while they run.
    // Co-editing (entity_browser_controller_lease.cpp).
    // Announces the record as viewed (a new view token unless it is the one
    // viewed), clears the activity flags and asks for a pass.
    void openView(const QString& entityKey, const SqlValue& id);
    // Gives the lease back once the record's changes are sent and, with
    // `closeView`, ends the view; callers other than the idle release do
    // not wait for it.
    QCoro::Task<> releaseLock(bool closeView = true);
    // Whether the record may be edited now: a held lease of it, else one
    // server request per record shared by concurrent callers. A refusal
    // shows its reason and is not remembered.
    QCoro::Task<bool> ensureEditLease(EntityMeta meta, SqlValue id);
    // After each real edit: the renewal goes on and the idle release waits
    // 15 s more.
    void noteRealEdit();
    // The reason a refused lease of the record blocks a save, or none.
    std::optional<QString> lockBlockMessage(const EntityMeta& meta, const SqlValue& id) const;
    // After a record write: the changes go out about 1 s later.
    QCoro::Task<> triggerSync();
    // Ends the view and sends its close before the browser goes.
    QCoro::Task<> flushViewClose();
    // The held lease token (tests and diagnostics).
    const std::optional<QString>& leaseToken() const { return m_leaseToken; }
    const std::optional<QString>& viewToken() const { return m_viewToken; }
    // The booking conflicts the sync passes found that the user has not
    // looked at yet, as sentences by the records' labels, oldest first:
    // those taken from the sync service before and any new ones. A screen
    // takes them only once it can show them; they stay until seen.
    QStringList unseenBookingConflicts();
    void bookingConflictsSeen() { m_unseenBookingConflicts.clear(); }

signals:
    // Every new state, delivered from the event loop in order.
    void stream(const EntityBrowserState& state);
    void initialLoadFinished();
    // A structure refresh replaced the registry.
    void registryChanged(std::shared_ptr<const MetaRegistry> registry);
    // A sync pass may have found booking conflicts (unseenBookingConflicts).
    void bookingConflictsFound();

private:
    void emitChanges(const EntityBrowserState::Changes& changes) { emitState(m_state.copyWith(changes)); }
    // Emits `key` as the active entity with nothing selected.
    void showEntity(const QString& key, bool dropDraft);
    QCoro::Task<> refreshView(bool stopWhenDisposed);
    // Says that the sync passes may have found booking conflicts among the
    // records they brought.
    void sayBookingConflictsFromSync() { emit bookingConflictsFound(); }
    QCoro::Task<> runRemoteRefreshQueue();
    QCoro::Task<> applyRemoteUpdate(CloudSyncUpdate update);
    void setRegistry(std::shared_ptr<const MetaRegistry> registry);
    // The save of patchDetailField from the stamps on (a stored record).
    QCoro::Task<FieldSave> saveRecordEdit(EntityMeta meta, SqlValue id, QString field, SqlValue oldValue,
                                          SqlValue value, SqlRow working, SqlRow derived, SqlRow before);
    // A save that was refused or failed: the stored row is shown again.
    void restoreStoredRow(const EntityMeta& meta, const SqlValue& id);
    bool isSelected(const SqlValue& id) const;
    // Shows the saved record in the rows: in place when nothing but its own
    // row of the shown table was written and no grouping field changed,
    // else by a reload.
    QCoro::Task<> showSavedRow(EntityMeta meta, std::shared_ptr<const SaveWrites> writes, QStringList changedNames,
                               SqlRow before, std::optional<SqlRow> after);
    // Tells the user why an attach stops at a child in `state`; true when
    // the child can be attached.
    bool reportAttachState(RecordEditService::AttachState state);
    // Takes a deleted record out of the rows shown, when they are current
    // and hold it; false when the rows have to be read again instead.
    bool removeShownRow(const EntityMeta& meta, const SqlValue& id);
    bool patchSavedRow(const EntityMeta& meta, const SaveWrites& writes, const QStringList& changedNames,
                       const SqlRow& before, const std::optional<SqlRow>& after);
    // Whether a saved record whose columns `changed` changed (and, with
    // `otherTables`, records of other tables) may leave or enter the rows
    // or move among them: a filter, a formula filter, the sort, a grouping
    // field or, with a search, a searched column depends on them.
    bool _savedRowMayMove(const EntityMeta& meta, const QSet<QString>& changed, bool otherTables) const;
    // Hands an edited draft to the draft persistence; the draft stays a
    // draft until it can be stored.
    QCoro::Task<> _tryPersistDraft(EntityMeta meta, SqlRow draft);
    // Stores a complete draft (RecordEditService::insertDraft) and shows
    // the new record.
    QCoro::Task<> persistDraft(EntityMeta meta, SqlRow draft);
    // A new draft of `meta`: the prefill, bools that must hold a value at
    // 0, then the defaults.
    SqlRow newDraft(const EntityMeta& meta, SqlRow prefill);
    QCoro::Task<> runAction(QString actionId, bool formAction);
    QCoro::Task<bool> _requestEditLease(EntityMeta meta, SqlValue id);
    // A lease granted after the edit stopped waiting for it: kept when its
    // record is still shown without a lease, else given back.
    static QCoro::Task<> _takeLateLease(QPointer<EntityBrowserController> controller,
                                        std::shared_ptr<CloudSyncSession> session, EntityMeta meta, SqlValue id,
                                        CloudLockResult answer);
    void _startLeaseRenewal(const QString& table, const SqlValue& id);
    QCoro::Task<> _renewLease(QString table, SqlValue id);
    QCoro::Task<> _finishIdleEdit(int editSeq);
    void _onViewStatus(const CloudViewStatus& status);
    void _setActivityStatus(bool editedElsewhere, std::optional<bool> viewedElsewhere = std::nullopt);
    void _subscribeViewStatus();
    // The sync service of the open database, or null.
    CloudSyncService* _syncService() const;

    BrowserRecordStore m_store;
    // The record writes: every unit of work of a save, a new record, a
    // delete, an attach and an action run.
    RecordEditService m_records;
    TableViewChoices m_choices;
    std::shared_ptr<const MetaRegistry> m_registry;
    BrowserReads m_reads;
    // The formulas this load of the entity met stopped by their budget: the
    // grid, its fallback and the form leave them out until the entity is
    // loaded again, so an endless formula costs one budget, not one per
    // read.
    std::shared_ptr<StoppedFormulas> m_stoppedFormulas = std::make_shared<StoppedFormulas>();
    std::unique_ptr<ReadSequence> m_rowLoads;
    std::function<void(const QString&)> m_toast;
    QStringList m_unseenBookingConflicts;
    std::shared_ptr<const EntityBrowserMessages> m_messages;
    EntityBrowserState m_state;
    bool m_disposed = false;
    bool m_initialized = false;
    bool m_initialLoadDone = false;
    QTimer m_searchDebounce;
    FormCommitHook m_formCommitHook;

    CloudSyncCoordinator* m_syncCoordinator = nullptr;
    std::shared_ptr<ResourceBookingValidator> m_bookingValidator;
    QMetaObject::Connection m_syncUpdatesSub;
    QMetaObject::Connection m_syncPassSub;
    std::deque<CloudSyncUpdate> m_remoteRefreshChain;
    bool m_remoteRefreshRunning = false;
    qint64 m_appliedChangeCount = 0;
    qint64 m_appliedSchemaRefreshCount = 0;
    bool m_remoteRefreshPending = false;
    bool m_schemaRefreshPending = false;

    std::shared_ptr<CloudSyncSession> m_syncSession;
    TimerClock* m_clock;
    QMetaObject::Connection m_viewStatusSub;
    std::optional<QString> m_viewTable;
    std::optional<SqlValue> m_viewRecordId;
    std::optional<QString> m_viewToken;
    std::optional<QString> m_leaseToken;
    bool m_leaseFree = false;
    // Clock time (TimerClock::nowMs) until which the held lease counts.
    std::optional<qint64> m_leaseExpiresAt;
    bool m_lockedElsewhere = false;
    std::optional<QString> m_lockMessage;
    std::unique_ptr<ClockTimer> m_leaseRenewTimer;
    bool m_leaseRenewing = false;
    std::unique_ptr<ClockTimer> m_idleTimer;
    // The lease request in flight and its record key.
    std::optional<QFuture<bool>> m_leaseRequest;
    QString m_leaseRequestKey;
    quint64 m_leaseRequestSerial = 0;
    std::unique_ptr<ClockTimer> m_viewedClearTimer;
    std::unique_ptr<ClockTimer> m_editedClearTimer;
    std::optional<LookupCreateReturn> m_pendingLookupCreate;
    std::optional<QString> m_lastRequiredFieldsKey;
    // True while a draft is being stored; edits meanwhile merge into the
    // state's draft and are saved to the record once it exists.
    bool m_draftPersisting = false;
    // The last store of a draft, finished once that store has run to its end
    // (stored, failed or given up); a way out of the form waits for it.
    std::optional<QFuture<void>> m_draftStore;
    // The open draft took an edit of the user's.
    bool m_draftEdited = false;
    std::function<bool()> m_askDiscardDraft;
    // Counts the drafts opened and discarded, so that a store that waited
    // knows whether its draft is still the one shown.
    quint64 m_draftNo = 0;
    // Clock time of the last real edit.
    std::optional<qint64> m_lastRealEditAt;
    int m_editSeq = 0;
};
