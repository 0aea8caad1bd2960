#pragma once

#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/entity_browser_messages.h"
#include "presentation/features/entity_browser/entity_browser_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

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
// The controller borrows the repositories and the registry (their owner
// keeps them alive while it lives) and owns its timers. After `dispose`
// nothing is published. Records are edited here without a cloud connection:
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
    };

    explicit EntityBrowserController(Dependencies dependencies, QObject* parent = nullptr);
    ~EntityBrowserController() override;

    EntityRepo& entityRepo() const { return m_entityRepo; }
    PresetDbRepo& presetRepo() const { return m_presetRepo; }
    SharedPrefsUiStateRepo& uiStateRepo() const { return m_uiStateRepo; }
    const MetaRegistry& registry() const { return *m_registry; }
    const EntityBrowserState& state() const { return m_state; }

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

    // Set by the record form: saves its pending edits before another record
    // is shown.
    using FormCommitHook = std::function<QCoro::Task<>()>;
    void setFormCommitHook(FormCommitHook hook) { m_formCommitHook = std::move(hook); }
    void unregisterFormCommitHook() { m_formCommitHook = nullptr; }

    // A keystroke in a text editor of the selected record.
    void beginTextEdit();

    static QString _defaultInitialEntityKey(const MetaRegistry& registry);
    static ViewPreset _sanitizePresetForGrid(const EntityMeta& meta, const ViewPreset& preset);
    static bool _samePresetRules(const ViewPreset& a, const ViewPreset& b);

    void _emit(const EntityBrowserState& state);
    QCoro::Task<> _loadEntity(QString entityKey, bool restoreSelection);
    QCoro::Task<> _loadRows();
    QCoro::Task<> _commitPendingFormIfNeeded();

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

private:
    void emitChanges(const EntityBrowserState::Changes& changes) { _emit(m_state.copyWith(changes)); }
    std::shared_ptr<const MetaRegistry> readerRegistry();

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

    std::optional<QString> m_viewTable;
    std::optional<SqlValue> m_viewRecordId;
    bool m_lockedElsewhere = false;
    std::optional<QString> m_lockMessage;
    bool m_leaseFree = false;
    std::optional<QDateTime> m_lastRealEditAt;
    int m_editSeq = 0;
};
