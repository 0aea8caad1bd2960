#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "core/errors/storage_error_messages.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/storage_lost_error.h"
#include "support/coro_wait.h"
#include "support/fault_vfs.h"
#include "support/temp_dir_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

// An encrypted file with 300 tasks, written and closed before the fault shim
// is installed, then opened again through it: every page a list needs is
// read from the file, where faults can reach it.
class StorageFaultTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_path = emptyFile(QStringLiteral("tasks.bq"));
        {
            const auto db = SqliteDb::openEncrypted(m_path);
            db->connection()->execute(QStringLiteral(
                "CREATE TABLE task (id INTEGER PRIMARY KEY, title TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO task (id, title) SELECT i, printf('task %d with a longer title', i) FROM n;"));
            Sqlite3Executor executor(*db);
            SyncLogStore(executor).ensureSchema();
            db->dispose();
        }
        m_vfs = std::make_unique<FaultVfs>();
        m_db = SqliteDb::openEncrypted(m_path);
        EntityMeta task;
        task.entityKey = QStringLiteral("task");
        task.tableName = QStringLiteral("task");
        for (const char* name : {"id", "title"}) {
            FieldMeta field;
            field.name = QLatin1String(name);
            task.fields.append(field);
        }
        m_registry = std::make_shared<MetaRegistry>(MetaRegistry{{task.entityKey, task}});
        m_repo = std::make_unique<EntityRepo>(Sqlite3Executor(*m_db), m_registry, m_prefs);
    }
    void TearDown() override {
        m_repo.reset();
        if (m_db) m_db->dispose();
        m_db.reset();
        m_vfs.reset();
    }

    PagedResult list() {
        return m_repo->list({QStringLiteral("id"), QStringLiteral("title")}, QStringLiteral("task"), std::nullopt,
                            SortSpec{});
    }
    qint64 insert(const QString& title) {
        return m_repo->insert(QStringLiteral("task"), SqlRow{{QStringLiteral("title"), SqlValue(title)}});
    }
    // What the file holds, read by a fresh connection without faults.
    qint64 storedCount(const QString& where = QStringLiteral("1")) {
        m_vfs->clear();
        const auto fresh = SqliteDb::openEncrypted(m_path, true);
        const qint64 n = *fresh->connection()
                              ->query(QStringLiteral("SELECT count(*) FROM task WHERE ") + where)
                              .front()
                              .at(0)
                              .asInteger();
        fresh->dispose();
        return n;
    }
    // The text a failure of `call` shows the user, or an empty text when it
    // did not fail.
    template <typename Call>
    QString failureOf(Call call) {
        try {
            call();
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return {};
    }

    QString m_path;
    std::unique_ptr<FaultVfs> m_vfs;
    std::shared_ptr<SqliteDb> m_db;
    std::shared_ptr<MetaRegistry> m_registry;
    MemoryPreferenceStore m_prefs;
    std::unique_ptr<EntityRepo> m_repo;
};

TEST_F(StorageFaultTest, AfterATransientReadFaultInAListLaterWritesSucceed) {
    const StorageErrorMessages texts;
    m_vfs->failNext(FaultVfs::Op::read, QStringLiteral("tasks.bq"));
    const QString text = failureOf([&] { list(); });
    ASSERT_FALSE(text.isEmpty()) << "the faulty read went unnoticed";
    EXPECT_EQ(m_vfs->failures(), 1);
    // The page that did not decrypt is reported as the failed read it was
    // (the library calls it damaged or unreadable), not as memory running
    // out.
    EXPECT_FALSE(text.startsWith(texts.outOfMemory())) << text.toStdString();
    EXPECT_TRUE(text.endsWith(texts.dataNotRead())) << text.toStdString();

    // The fault has passed: the next writes and reads work on the same
    // repository, executor and handle object, without the user doing
    // anything.
    const qint64 id = insert(QStringLiteral("after the fault"));
    EXPECT_EQ(m_repo->update(QStringLiteral("task"), SqlValue(id),
                             SqlRow{{QStringLiteral("title"), SqlValue(QStringLiteral("changed"))}}),
              1);
    EXPECT_EQ(list().rows.size(), 301);
    EXPECT_FALSE(m_db->connection()->reopenDue());
    EXPECT_EQ(storedCount(QStringLiteral("title = 'changed'")), 1);
}

TEST_F(StorageFaultTest, AFaultInsideTheCallersTransactionWaitsForItsEnd) {
    m_db->connection()->execute(QStringLiteral("BEGIN;"));
    insert(QStringLiteral("inside"));
    m_vfs->failNext(FaultVfs::Op::read, QStringLiteral("tasks.bq"));
    EXPECT_FALSE(failureOf([&] { list(); }).isEmpty());
    // Whatever SQLite did with the transaction, the caller has not ended
    // it: nothing is reopened under it, so its later statements cannot land
    // outside it.
    EXPECT_TRUE(m_db->connection()->reopenDue());
    EXPECT_FALSE(failureOf([&] { insert(QStringLiteral("still inside")); }).isEmpty());
    EXPECT_TRUE(m_db->connection()->reopenDue());
    try {
        m_db->connection()->execute(QStringLiteral("ROLLBACK;"));
    } catch (const SqliteException&) {
        // SQLite may have rolled back already.
    }
    insert(QStringLiteral("after the rollback"));
    EXPECT_FALSE(m_db->connection()->reopenDue());
    EXPECT_EQ(storedCount(QStringLiteral("title LIKE 'inside' OR title = 'still inside'")), 0);
    EXPECT_EQ(storedCount(QStringLiteral("title = 'after the rollback'")), 1);
}

TEST_F(StorageFaultTest, DiskFullFailsTheWriteWithItsCauseAndTheNextWriteWorks) {
    const StorageErrorMessages texts;
    m_vfs->failAlways(FaultVfs::Op::write, QStringLiteral("tasks.bq-wal"), FaultVfs::Kind::diskFull);
    const QString text = failureOf([&] { insert(QStringLiteral("no room")); });
    EXPECT_EQ(text, texts.diskFull() + QLatin1Char(' ') + texts.changeNotSaved());
    m_vfs->clear();
    insert(QStringLiteral("room again"));
    EXPECT_EQ(storedCount(QStringLiteral("title = 'no room'")), 0);
    EXPECT_EQ(storedCount(QStringLiteral("title = 'room again'")), 1);
}

TEST_F(StorageFaultTest, ALastingFaultClosesThePublishedDatabaseWithItsMessage) {
    DbSessionProvider sessions;
    sessions.set(std::make_shared<const DbSession>(m_path, 1, m_db));
    m_vfs->failAlways(FaultVfs::Op::read, QStringLiteral("tasks.bq"));
    EXPECT_FALSE(failureOf([&] { list(); }).isEmpty());
    // The next use opens the file again, which cannot be read either.
    const QString text = failureOf([&] { insert(QStringLiteral("lost")); });
    EXPECT_EQ(text, StorageErrorMessages().databaseClosedUnreadable());
    EXPECT_TRUE(m_db->connection()->isLost());
    EXPECT_THROW(list(), StorageLostError);

    // Closed on the event loop, once the failing call has returned.
    for (int i = 0; i < 50 && sessions.value(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sessions.value(), nullptr);
    EXPECT_TRUE(sessions.takeLostNotice());
    EXPECT_FALSE(sessions.takeLostNotice());
    EXPECT_EQ(storedCount(), 300) << "something was changed";
}

TEST_F(StorageFaultTest, TheWorkerReaderRecoversFromATransientReadFault) {
    RecordReader reader(m_path);
    const auto count = [&] {
        return runToEnd(reader.readExecutor<qint64>([](DbExecutor& db) {
            return *db.rawQuery(QStringLiteral("SELECT count(*) FROM task WHERE title LIKE '%title%'"))
                        .front()
                        .at(0)
                        .asInteger();
        }));
    };
    ASSERT_FALSE(count().error);
    // Another connection's commit and checkpoint make the reader read its
    // pages from the file again, where the next read fails once.
    m_db->connection()->execute(QStringLiteral("UPDATE task SET title = title || ' ' WHERE id = 1"));
    m_db->connection()->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    m_vfs->failNext(FaultVfs::Op::read, QStringLiteral("tasks.bq"), 1);
    const CoroOutcome<qint64> faulted = count();
    ASSERT_TRUE(faulted.error);
    EXPECT_EQ(m_vfs->failures(), 1);
    const CoroOutcome<qint64> after = count();
    ASSERT_FALSE(after.error) << errorText(after.error).toStdString();
    EXPECT_EQ(*after.value, 300);
    reader.closeNow();
}

}  // namespace
