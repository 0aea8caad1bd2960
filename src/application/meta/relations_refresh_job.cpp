/*
 * Runs the refresh as a stage machine inside one transaction, in slices bounded by a deadline.
 * After the initial repair it hashes the content, runs a pass and hashes again, until two
 * successive hashes agree or the pass limit is reached. advance() drives this and stops at the
 * Commit stage; the caller then calls commit() or commitOffThread(). A failure or cancel() rolls
 * everything back, and the job cannot be resumed.
 */
#include "application/meta/relations_refresh_job.h"

#include "application/meta/meta_reference_maintenance_service.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/db/db_content_hasher.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"

RelationsRefreshJob::RelationsRefreshJob(Sqlite3Executor executor) : m_executor(std::move(executor)) {}

RelationsRefreshJob::~RelationsRefreshJob() { rollBack(); }

// The hasher and the pass work on the connection whose transaction is being undone, so they go
// first.
void RelationsRefreshJob::rollBack() {
    m_hasher.reset();
    m_pass.reset();
    m_transaction.rollBack();
}

void RelationsRefreshJob::cancel() {
    if (m_stage == Stage::Finished) return;
    rollBack();
    m_stage = Stage::Cancelled;
}

// Two numbers, because SQLite's count of changed rows does not cover schema changes; the schema
// version does. A table created without any row written still alters the mark.
std::pair<qint64, qint64> RelationsRefreshJob::changeMark() {
    const SqlValue version = m_executor.rawQuery(QStringLiteral("PRAGMA schema_version")).front().at(0);
    return {m_executor.connection()->totalChanges(), version.toInteger().value_or(0)};
}

void RelationsRefreshJob::begin() {
    SqliteConnection& connection = *m_executor.connection();
    // A savepoint inside someone else's transaction would keep its journal
    // in memory for the whole job, and their rollback would undo it.
    if (connection.inTransaction())
        throw StateError(QStringLiteral("The refresh cannot start while another write is in progress"));
    m_transaction.begin();
    {
        // The block's reason, before anything is written (reading it may
        // create app_meta, which the rollback then undoes).
        EntityRepo probe(m_executor, std::make_shared<const MetaRegistry>(), m_prefs);
        probe.ensureCloudWritable();
    }
    // Runs inside the open transaction, so repairAll() works as a savepoint and its changes are
    // undone with the job.
    const MetaReferenceRepairResult repair = MetaReferenceMaintenanceService(m_executor).repairAll();
    // Adds rows and references alike: one row updated with two references removed and one width
    // hint dropped counts as 4.
    m_totals.repairedReferences =
        repair.updatedRows() + repair.removedReferences() + repair.renamedReferences() + repair.removedWidthHints();
    startHash();
}

void RelationsRefreshJob::startHash() {
    m_hasher = std::make_unique<DbContentHasher>(m_executor.connection());
    m_progress.phase = RelationsRefreshProgress::Phase::Comparing;
    m_stage = Stage::Hash;
}

// Decides what follows a hash, which is none when hashing failed. `reused` means nothing changed
// since the last mark, so mark and hash stay paired as they are. Hashes A, B, B end the job as
// converged after two passes.
void RelationsRefreshJob::finishHash(std::optional<QString> hash, bool reused) {
    m_hasher.reset();
    if (!reused) {
        m_markAtHash = changeMark();
        m_markHash = hash;
    }
    if (m_firstHash) {
        m_firstHash = false;
        m_hashBefore = hash;
        m_stage = Stage::PassStart;
        return;
    }
    // Two failed hashes do not count as agreement; both must hold a value.
    if (m_hashBefore && hash && *m_hashBefore == *hash) {
        m_totals.converged = true;
        finish();
        return;
    }
    // A failed hash keeps the one before.
    if (hash) m_hashBefore = hash;
    // Checked after the comparison, so a last allowed pass that settles the content still counts
    // as converged.
    if (m_totals.passes >= kMaxPasses)
        finish();
    else
        m_stage = Stage::PassStart;
}

void RelationsRefreshJob::startPass() {
    m_progress.pass = static_cast<int>(m_totals.passes) + 1;
    m_progress.phase = RelationsRefreshProgress::Phase::Refreshing;
    // The remaining number of logged errors carries over from pass to pass instead of starting
    // afresh.
    m_pass = std::make_unique<RelationsRefreshPass>(m_executor, m_prefs, m_progress, m_loggedErrorsLeft);
    m_stage = Stage::Pass;
}

void RelationsRefreshJob::endPass() {
    ++m_totals.passes;
    const RefreshPassResult& pass = m_pass->result();
    m_totals.autoFillUpdates += pass.autoFillUpdates;
    m_totals.ruleSteps += pass.ruleSteps;
    m_totals.errors += pass.errors;
    m_loggedErrorsLeft = m_pass->loggedErrorsLeft();
    // `pass` refers to the pass's own result, so everything needed is copied out before this.
    m_pass.reset();
    if (m_markAtHash && changeMark() == *m_markAtHash) {
        // Nothing was written since the last hash: the content is the same.
        finishHash(m_markHash, true);
        return;
    }
    startHash();
}

// The hash is saved inside the same transaction, so a rollback removes it along with the refresh.
// Without any successful hash the saved value stays as it was.
void RelationsRefreshJob::finish() {
    if (m_hashBefore)
        MetaRepo(m_executor).setAppMeta(QStringLiteral("db_refresh_hash"), *m_hashBefore + QLatin1Char('|') + nowIso());
    m_stage = Stage::Commit;
}

// The result is published only here, once the commit has succeeded.
void RelationsRefreshJob::committed() {
    m_result = m_totals;
    m_progress.phase = RelationsRefreshProgress::Phase::Done;
    m_stage = Stage::Finished;
}

void RelationsRefreshJob::commit() {
    if (m_stage != Stage::Commit) throw StateError(QStringLiteral("The refresh has nothing to commit"));
    try {
        m_transaction.commit();
    } catch (...) {
        rollBack();
        m_stage = Stage::Cancelled;
        throw;
    }
    committed();
}

// The stage stays Commit while the commit is awaited, and the coroutine then continues on the
// job's members, so the job must outlive it.
QCoro::Task<> RelationsRefreshJob::commitOffThread() {
    if (m_stage != Stage::Commit) throw StateError(QStringLiteral("The refresh has nothing to commit"));
    try {
        co_await m_transaction.commitOffThread();
    } catch (...) {
        rollBack();
        m_stage = Stage::Cancelled;
        throw;
    }
    committed();
}

// Returns true once the job is ready to commit or finished; false asks for another call.
bool RelationsRefreshJob::advance(const QDeadlineTimer& deadline) {
    if (m_stage == Stage::Cancelled) throw StateError(QStringLiteral("The refresh was cancelled"));
    try {
        while (m_stage != Stage::Commit && m_stage != Stage::Finished) {
            switch (m_stage) {
            case Stage::Start: begin(); break;
            case Stage::Hash:
                if (m_hasher->advance(deadline)) finishHash(m_hasher->result(), false);
                break;
            case Stage::PassStart: startPass(); break;
            case Stage::Pass:
                if (m_pass->advance(deadline)) endPass();
                break;
            default: break;
            }
            // Checked after the step, so even an expired deadline gets one step done per call.
            if (deadline.hasExpired()) break;
        }
    } catch (...) {
        rollBack();
        m_stage = Stage::Cancelled;
        throw;
    }
    return m_stage == Stage::Commit || m_stage == Stage::Finished;
}
