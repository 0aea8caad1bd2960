#include "application/db/index_builder.h"

#include "application/db/db_session.h"
#include "application/records/record_edit_service.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/wait_guard.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

const QString kVisitStartIndex = QStringLiteral("CREATE INDEX IF NOT EXISTS idx_visit_starts ON visit (starts)");
// Runs until it is interrupted: counts an endless sequence without storing it.
const QString kEndlessStatement = QStringLiteral(
    "CREATE TABLE spin AS SELECT count(*) AS n FROM "
    "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT i FROM c)");

// Waits on the calling thread, serving its events, until `done` holds.
bool indexBuilderTestWait(const std::function<bool()>& done, int timeoutMs = kWaitGuardMs) {
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        if (done()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return done();
}

}  // namespace

// A database with a table "visit" (a start and a note), the metadata and
// change-log tables, and the record edit service over it, as the browser
// saves a field.
class IndexBuilderTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        SyncLogStore(exec()).ensureSchema();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE visit (id INTEGER PRIMARY KEY, starts TEXT, note TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO visit SELECT i, '2026-01-01T10:00:00', 'visit ' || i FROM n;"));
        EntityMeta visit;
        visit.entityKey = visit.tableName = visit.title = QStringLiteral("visit");
        visit.keyField = QStringLiteral("note");
        for (const char* name : {"id", "starts", "note"}) {
            FieldMeta field;
            field.name = QLatin1String(name);
            field.isNullable = true;
            visit.fields << field;
        }
        MetaRegistry registry;
        registry.insert(visit.entityKey, visit);
        m_registry = std::make_shared<const MetaRegistry>(std::move(registry));
    }

    bool hasIndex(const QString& name) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"), {name})
                   .toInteger()
                   .value_or(0) == 1;
    }
    bool hasTable(const QString& name) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {name})
                   .toInteger()
                   .value_or(0) == 1;
    }

    std::shared_ptr<const MetaRegistry> m_registry;
    MemoryPreferenceStore m_prefs;
};

// While the builder holds the write lock, a field save of the main
// connection waits in its busy timeout and is stored once the index is
// committed, instead of failing with "database is locked".
TEST_F(IndexBuilderTest, AFieldSaveDuringABuildWaitsForItAndIsStored) {
    IndexBuilder builder(dbPath());
    std::atomic<bool> locked = false;
    builder.setLockedHook([&](const QString&) {
        locked = true;
        // Long enough for the save below to meet the lock.
        QThread::msleep(300);
    });
    QCoro::Task<> build = builder.build({kVisitStartIndex});
    ASSERT_TRUE(indexBuilderTestWait([&] { return locked.load(); }));

    EntityRepo repo(exec(), m_registry, m_prefs);
    RecordEditService service(repo);
    RecordEditService::FieldSave save{QStringLiteral("note"), SqlValue("visit 7"), SqlValue("moved"), {}};
    save.changeSet.set(save.field, save.value);
    const RecordEditService::SaveResult saved = service.saveField(*m_registry->constFind(QStringLiteral("visit")), SqlValue(7), save);
    EXPECT_EQ(saved.status, RecordEditService::SaveResult::Status::Saved);
    // The save could write only after the build had committed.
    EXPECT_TRUE(hasIndex(QStringLiteral("idx_visit_starts")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT note FROM visit WHERE id = 7")), SqlValue("moved"));
    EXPECT_EQ(runToEnd(std::move(build)), nullptr);
}

// A build meets a write transaction of the main connection: it waits for
// the lock instead of failing, and builds once the writer commits.
TEST_F(IndexBuilderTest, ABuildWaitsForAWriterOfTheMainConnection) {
    IndexBuilder builder(dbPath());
    exec().rawUpdate(QStringLiteral("BEGIN IMMEDIATE;"));
    exec().rawUpdate(QStringLiteral("UPDATE visit SET note = 'held' WHERE id = 1"));
    QTimer::singleShot(300, [this] { exec().rawUpdate(QStringLiteral("COMMIT;")); });
    EXPECT_EQ(runToEnd(builder.build({kVisitStartIndex})), nullptr);
    EXPECT_TRUE(hasIndex(QStringLiteral("idx_visit_starts")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT note FROM visit WHERE id = 1")), SqlValue("held"));
}

// The first failing statement ends the build with its error; the indexes
// built before it stay, the statements after it do not run.
TEST_F(IndexBuilderTest, TheFirstFailureEndsTheBuildAndKeepsWhatWasBuilt) {
    IndexBuilder builder(dbPath());
    const std::exception_ptr error =
        runToEnd(builder.build({kVisitStartIndex, QStringLiteral("CREATE INDEX idx_visit_gone ON visit (gone)"),
                                QStringLiteral("CREATE INDEX idx_visit_note ON visit (note)")}));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such column: gone"))) << qPrintable(e.message());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
    }
    EXPECT_TRUE(hasIndex(QStringLiteral("idx_visit_starts")));
    EXPECT_FALSE(hasIndex(QStringLiteral("idx_visit_gone")));
    EXPECT_FALSE(hasIndex(QStringLiteral("idx_visit_note")));
    // The failed statement left no transaction behind: the next build runs.
    EXPECT_EQ(runToEnd(builder.build({QStringLiteral("CREATE INDEX idx_visit_note ON visit (note)")})), nullptr);
    EXPECT_TRUE(hasIndex(QStringLiteral("idx_visit_note")));
}

// Closing the database interrupts the running statement of its builder
// (an endless one here: the close would wait for ever otherwise) and drops
// the queued builds, each ending as cancelled; the lock is free again,
// nothing of either build is stored, and the file can go at once.
TEST_F(IndexBuilderTest, ClosingTheDatabaseInterruptsItsRunningBuild) {
    DbSession session(dbPath(), 1, dbHandle());
    const std::shared_ptr<IndexBuilder> builder = session.indexBuilder();
    EXPECT_EQ(DbSession(dbPath(), 1, dbHandle()).indexBuilder(), builder) << "one builder per handle";
    std::atomic<bool> started = false;
    builder->setLockedHook([&](const QString&) { started = true; });
    QCoro::Task<> running = builder->build({kEndlessStatement});
    QCoro::Task<> queued = builder->build({kVisitStartIndex});
    ASSERT_TRUE(indexBuilderTestWait([&] { return started.load(); }));
    // Let the endless statement get going.
    QThread::msleep(200);
    waitForTask(session.close());
    const std::exception_ptr runningError = runToEnd(std::move(running));
    const std::exception_ptr queuedError = runToEnd(std::move(queued));
    for (const std::exception_ptr& error : {runningError, queuedError}) {
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const IndexBuildCancelled& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The index builder is closed."));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another failure: " << e.what();
        }
    }
    EXPECT_THROW(waitForTask(builder->build({kVisitStartIndex})), IndexBuildCancelled);
    EXPECT_TRUE(builder->isClosed());
    EXPECT_TRUE(db().isDisposed());

    const std::shared_ptr<SqliteDb> reopened = SqliteDb::openEncrypted(dbPath());
    Sqlite3Executor check(*reopened);
    EXPECT_TRUE(check.rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN ('spin', "
                                              "'idx_visit_starts')"))
                    .empty());
    check.rawUpdate(QStringLiteral("BEGIN IMMEDIATE; UPDATE visit SET note = 'free' WHERE id = 2; COMMIT;"));
    reopened->dispose();
    EXPECT_TRUE(QFile::remove(dbPath()));
}
