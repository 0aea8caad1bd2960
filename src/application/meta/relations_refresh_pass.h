#pragma once

#include "application/meta/database_relations_maintenance_result.h"
#include "application/meta/relations_refresh_steps.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/row_write_report.h"
#include "domain/meta/meta_registry.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class EntityRepo;
class PreferenceStore;

// Where a running refresh stands, for a progress display.
struct RelationsRefreshProgress {
    enum class Phase { Comparing, Refreshing, Done };
    Phase phase = Phase::Comparing;
    // The pass under way, from 1 (0 before the first).
    int pass = 0;
    // The title of the entity being refreshed.
    QString entity;
    qint64 done = 0;
    qint64 total = 0;
};

// One refresh pass over every record of every entity, run in slices. It
// loads the registry anew and makes its own EntityRepo, then, entity by
// entity in ascending key order and record by record in rowid order (up to
// the largest rowid when the entity's turn came), runs:
//  - one getById, and a read per path step of each fromLookup auto-fill;
//  - an EntityRepo::update with its change-log entry, with only the
//    auto-filled values that differ from the stored ones (obeying the edit
//    rules; a blocked record's steps see its stored values);
//  - every step of every field-change action whose field is filled in the
//    record, changed or not, and of every update action that no form or
//    field button runs (RelationsRefreshSteps).
// A record whose processing fails is undone alone and counted (records
// run in groups under one savepoint; a failing group runs again record by
// record, each in its own savepoint); other errors (loading the registry, a table's keys or actions)
// reach the caller. The caller holds the transaction.
class RelationsRefreshPass {
public:
    // Record keys read per query.
    static constexpr int kKeyChunk = 512;
    // Record keys counted per query (about 10 ms of a large table).
    static constexpr int kCountChunk = 65'536;
    // Records run under one savepoint, at most (larger groups grow the
    // savepoint's journal past what they save where records write through
    // the repository, which opens a savepoint of its own).
    static constexpr int kRecordGroup = 16;
    // Failing records logged per pass, at most.
    static constexpr int kLoggedErrors = 20;

    // `progress` is updated as the pass goes on; `prefs` serves the
    // repository (which only updates, so the cloud-id counters kept there
    // are never used).
    RelationsRefreshPass(Sqlite3Executor executor, PreferenceStore& prefs, RelationsRefreshProgress& progress,
                         int loggedErrorsLeft = kLoggedErrors);
    ~RelationsRefreshPass();
    RelationsRefreshPass(const RelationsRefreshPass&) = delete;
    RelationsRefreshPass& operator=(const RelationsRefreshPass&) = delete;

    // Works until the deadline passes (at least one record); true once done.
    bool advance(const QDeadlineTimer& deadline);
    const RefreshPassResult& result() const { return m_result; }
    int loggedErrorsLeft() const { return m_loggedErrorsLeft; }

private:
    void start();
    void startEntity();
    // Counts the entity's keys up to the largest rowid until the deadline;
    // the progress shows the entity once they are all counted.
    void countKeys(const QDeadlineTimer& deadline);
    void showEntity(qint64 total);
    // Processes records until the deadline; true when the entity is done.
    bool runRecords(const QDeadlineTimer& deadline);
    bool loadKeys();
    // Whether the entity's records can be read with their keys (see
    // m_chunkReadSql).
    bool canReadInChunks(const EntityMeta& entity);
    // Runs a group of the loaded records (at least one, until the deadline).
    void runGroup(const QDeadlineTimer& deadline);
    // Processes the loaded record at `at`, from the row read with its key
    // while that row is known to be as stored.
    void runRecord(size_t at);
    // Processes a record: `record` is its row as stored, else it is read here.
    void processRecord(const SqlValue& id, const SqlRow* record);
    void recordFailed(const SqlValue& id, const QString& error);

    // A name read for every record: a context key, or a field of the record
    // (an index into m_fieldNames) that may be an auto-fill target (an index
    // into m_targets, else -1). Resolved once per entity, so records are
    // read by position.
    struct NameSlot {
        enum class Kind { Field, Id, Old, New, NowIso, NowDate };
        Kind kind = Kind::Field;
        int field = -1;
        int target = -1;
    };
    // An auto-fill rule of the entity with its names resolved.
    struct FillRule {
        const AutoFillRule* rule = nullptr;
        int target = -1;
        int targetField = -1;
        int triggerField = -1;
        int sourceField = -1;
        // fromLookup with an entity and field, the entity registered.
        bool lookupUsable = false;
        // The lookup's statement, built for the first record that needs it
        // (none inside: the path leads nowhere).
        std::optional<std::optional<QString>> lookupSql;
    };
    using StepParams = std::vector<std::vector<NameSlot>>;

    void resolveNames(const EntityMeta& entity);
    int fieldId(const QString& name);
    NameSlot nameSlot(const QString& name);
    StepParams paramsOf(const QList<RefreshStepSql>& steps);
    // Finds the resolved fields in a record's header (the same header
    // object serves every record until the statement is prepared again).
    void bindHeader(const std::shared_ptr<const SqlColumns>& header);

    Sqlite3Executor m_executor;
    PreferenceStore& m_prefs;
    RelationsRefreshProgress& m_progress;
    int m_loggedErrorsLeft;
    RefreshPassResult m_result;
    bool m_started = false;
    bool m_inEntity = false;
    bool m_done = false;

    std::shared_ptr<const MetaRegistry> m_registry;
    std::unique_ptr<EntityRepo> m_repo;
    std::unique_ptr<RelationsRefreshSteps> m_steps;
    MetaRegistry::const_iterator m_entity;
    QList<FieldChangeGroup> m_groups;
    QList<QList<RefreshStepSql>> m_groupSteps;
    QList<RefreshStepSql> m_updateSteps;
    // The read of one record of the current entity, built once per entity.
    std::optional<QString> m_readSql;
    // The names the current entity's records are read by.
    QStringList m_fieldNames;
    QHash<QString, int> m_fieldIds;
    QStringList m_targets;
    std::vector<int> m_targetFields;
    std::vector<FillRule> m_fillRules;
    std::vector<NameSlot> m_groupFields;
    std::vector<StepParams> m_groupParams;
    StepParams m_updateParams;
    // The header the field positions were found in, and those positions
    // (-1: not a column of the record).
    std::shared_ptr<const SqlColumns> m_header;
    std::vector<int> m_columnOf;
    // The header of the last auto-fill update's changes, kept for the next
    // record that changes the same fields.
    std::shared_ptr<const SqlColumns> m_changeHeader;
    // Record keys: the rowid read last, the largest at the entity's start,
    // and the chunk being processed. A table without rowid has all its keys
    // read at once.
    qint64 m_lastRowid = 0;
    bool m_pastFirstChunk = false;
    qint64 m_maxRowid = 0;
    bool m_withoutRowid = false;
    bool m_keysExhausted = false;
    // Counting the keys: the statement, the rowid counted up to and the
    // count so far.
    bool m_counting = false;
    QString m_countSql;
    qint64 m_countedTo = 0;
    qint64 m_counted = 0;
    std::vector<SqlValue> m_keys;
    size_t m_keyIndex = 0;
    // Records are read with their keys, a chunk in one query, where nothing
    // but a record's own updates can change a record before its turn: the
    // key is the rowid, no trigger exists, no step and no schema of the
    // table holds REPLACE (whose deletes the update hook does not see), no
    // foreign key of the table acts on its rows, and every selected name is
    // a column. m_rowsValid falls when a record's processing wrote any other
    // row of the table, or a group failed: the chunk's later records are
    // then read one by one.
    std::optional<QString> m_chunkReadSql;
    SqlRows m_rows;
    bool m_rowsValid = false;
    RowWatch m_watch;
};
