#pragma once

#include "application/meta/database_relations_maintenance_result.h"
#include "application/meta/relations_refresh_steps.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "domain/meta/meta_registry.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class DbContentHasher;
class EntityRepo;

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

// The whole-database refresh as one job that runs in slices, so the caller
// can serve its event loop between them:
//  1. refuses to start inside an open transaction or under the cloud write
//     block; otherwise opens one transaction on the connection;
//  2. repairs the stored field references (MetaReferenceMaintenanceService);
//  3. hashes the content (DbContentHasher), then runs refresh passes, each
//     followed by a new hash, until two hashes in a row are equal or 10
//     passes have run; a pass that changed no row and no schema keeps the
//     hash before it without reading the database again;
//  4. stores the last hash reached under app_meta db_refresh_hash and
//     commits.
// A pass loads the registry anew and makes its own EntityRepo; for every
// record of every entity (ascending entity key, rowid order, up to the
// largest rowid when the entity's turn came) it runs, inside the record's
// own savepoint:
//  - one getById, and a read per path step of each fromLookup auto-fill;
//  - an EntityRepo::update with its change-log entry, with only the
//    auto-filled values that differ from the stored ones (obeying the edit
//    rules; a blocked record's steps see its stored values);
//  - every step of every field-change action whose field is filled in the
//    record, changed or not, and of every update action that no form or
//    field button runs. Steps run once per record as stored (no edit rules,
//    no log, no targets or repeats); insert and delete steps are left out.
// A record whose processing fails is undone with its savepoint and counted;
// the first 20 per run are logged. Every other error, and cancel(), roll the
// whole job back, change log and hash included.
//
// A step not limited to its record rewrites its whole table once per
// record (N² row writes), and the job can only stop between records.
// UI thread only; the connection must not be used by others meanwhile.
class RelationsRefreshJob {
public:
    static constexpr int kMaxPasses = 10;
    static constexpr int kLoggedErrors = 20;
    // Record keys read per query.
    static constexpr int kKeyChunk = 512;

    explicit RelationsRefreshJob(Sqlite3Executor executor);
    // Rolls back a job that did not finish.
    ~RelationsRefreshJob();
    RelationsRefreshJob(const RelationsRefreshJob&) = delete;
    RelationsRefreshJob& operator=(const RelationsRefreshJob&) = delete;

    // Works until the deadline passes (at least one record or hash slice);
    // true once finished, with the result set. A run-level error rolls the
    // job back and reaches the caller.
    bool advance(const QDeadlineTimer& deadline);
    // Rolls back everything the job wrote; nothing runs afterwards.
    void cancel();

    const RelationsRefreshProgress& progress() const { return m_progress; }
    const std::optional<DatabaseRelationsMaintenanceResult>& result() const { return m_result; }

private:
    enum class Stage { Start, Hash, PassStart, EntityStart, Records, PassEnd, Finished, Cancelled };

    void begin();
    void startHash();
    void finishHash(std::optional<QString> hash, bool reused);
    void startPass();
    void startEntity();
    // Processes records until the deadline; true when the entity is done.
    bool runRecords(const QDeadlineTimer& deadline);
    bool loadKeys();
    void processRecord(const SqlValue& id);
    void recordFailed(const SqlValue& id, const QString& error);
    void endPass();
    void finish();
    void rollBack();
    // Rows changed and schema version: when both are as they were at the
    // last hash, the content is too.
    std::pair<qint64, qint64> changeMark();

    Sqlite3Executor m_executor;
    // The repository only updates records, so the cloud-id counters kept in
    // the preferences are never read or written.
    MemoryPreferenceStore m_prefs;
    Stage m_stage = Stage::Start;
    bool m_inTransaction = false;
    RelationsRefreshProgress m_progress;
    DatabaseRelationsMaintenanceResult m_totals;
    RefreshPassResult m_pass;
    std::optional<DatabaseRelationsMaintenanceResult> m_result;
    qint64 m_loggedErrors = 0;

    std::unique_ptr<DbContentHasher> m_hasher;
    bool m_firstHash = true;
    std::optional<QString> m_hashBefore;
    // The change mark when the last hash was read, and that hash.
    std::optional<std::pair<qint64, qint64>> m_markAtHash;
    std::optional<QString> m_markHash;

    std::shared_ptr<const MetaRegistry> m_registry;
    std::unique_ptr<EntityRepo> m_repo;
    std::unique_ptr<RelationsRefreshSteps> m_steps;
    MetaRegistry::const_iterator m_entity;
    QList<FieldChangeGroup> m_groups;
    QList<QList<RefreshStepSql>> m_groupSteps;
    QList<RefreshStepSql> m_updateSteps;
    // Record keys: the rowid read last, the largest at the entity's start,
    // and the chunk being processed (rowid, key). A table without rowid has
    // all its keys read at once.
    qint64 m_lastRowid = 0;
    bool m_pastFirstChunk = false;
    qint64 m_maxRowid = 0;
    bool m_withoutRowid = false;
    bool m_keysExhausted = false;
    std::vector<SqlValue> m_keys;
    size_t m_keyIndex = 0;
};
