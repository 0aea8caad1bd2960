#pragma once

#include "application/meta/database_relations_maintenance_result.h"
#include "application/meta/relations_refresh_pass.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/long_transaction.h"
#include "data/db/sqlite3_executor.h"

#include <QDeadlineTimer>
#include <QString>

#include <memory>
#include <optional>

class DbContentHasher;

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
// Each pass is a RelationsRefreshPass. A record whose processing fails is
// undone with its savepoint and counted; the first 20 per run are logged.
// Every other error, and cancel(), roll the whole job back, change log and
// hash included.
//
// A step not limited to its record rewrites its whole table once per
// record (N² row writes), and the job can only stop between records.
// UI thread only; the connection must not be used by others meanwhile.
class RelationsRefreshJob {
public:
    static constexpr int kMaxPasses = 10;

    explicit RelationsRefreshJob(Sqlite3Executor executor);
    // Rolls back a job that did not finish.
    ~RelationsRefreshJob();
    RelationsRefreshJob(const RelationsRefreshJob&) = delete;
    RelationsRefreshJob& operator=(const RelationsRefreshJob&) = delete;

    // Works until the deadline passes (at least one record or hash slice);
    // true once all is written and only the commit is left. A run-level
    // error rolls the job back and reaches the caller.
    bool advance(const QDeadlineTimer& deadline);
    // Commits after advance() returned true; then the result is set. A
    // failed commit rolls the job back and reaches the caller.
    void commit();
    // As commit(), with the COMMIT run off the calling thread while its
    // event loop goes on (LongTransaction::commitOffThread).
    QCoro::Task<> commitOffThread();
    // Rolls back everything the job wrote; nothing runs afterwards.
    void cancel();

    const RelationsRefreshProgress& progress() const { return m_progress; }
    const std::optional<DatabaseRelationsMaintenanceResult>& result() const { return m_result; }

private:
    enum class Stage { Start, Hash, PassStart, Pass, Commit, Finished, Cancelled };

    void begin();
    void startHash();
    void finishHash(std::optional<QString> hash, bool reused);
    void startPass();
    void endPass();
    void finish();
    void committed();
    void rollBack();
    // Rows changed and schema version: when both are as they were at the
    // last hash, the content is too.
    std::pair<qint64, qint64> changeMark();

    Sqlite3Executor m_executor;
    // The repository only updates records, so the cloud-id counters kept in
    // the preferences are never read or written.
    MemoryPreferenceStore m_prefs;
    Stage m_stage = Stage::Start;
    LongTransaction m_transaction{m_executor, QStringLiteral("Refresh relations")};
    RelationsRefreshProgress m_progress;
    DatabaseRelationsMaintenanceResult m_totals;
    std::optional<DatabaseRelationsMaintenanceResult> m_result;
    int m_loggedErrorsLeft = RelationsRefreshPass::kLoggedErrors;

    std::unique_ptr<DbContentHasher> m_hasher;
    bool m_firstHash = true;
    std::optional<QString> m_hashBefore;
    // The change mark when the last hash was read, and that hash.
    std::optional<std::pair<qint64, qint64>> m_markAtHash;
    std::optional<QString> m_markHash;

    std::unique_ptr<RelationsRefreshPass> m_pass;
};
