/*
 * Tests the reads behind the record browser, which run on a worker reader when there is one. Each
 * read is given the registry that describes the entities, and the worker has to follow it when it
 * changes. The reads are coroutines, so runToEnd drives each one to completion and hands back its
 * value or its exception. The last test leaves the worker out and checks which reads still work on
 * the main connection.
 */
#include "application/records/browser_reads.h"

#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The title equals the key, so a test can tell from the title alone which entity a repository has
// found.
EntityMeta table(const char* key) {
    EntityMeta e;
    e.entityKey = e.tableName = e.title = QLatin1String(key);
    e.keyField = QStringLiteral("name");
    for (const char* name : {"id", "name"}) {
        FieldMeta f;
        f.name = QLatin1String(name);
        e.fields.append(f);
    }
    return e;
}

// Each call creates a separate registry object, even for equal keys. The shared pointer to const
// lets a read keep it alive without being able to change it.
std::shared_ptr<const MetaRegistry> registryOf(std::initializer_list<const char*> keys) {
    MetaRegistry registry;
    for (const char* key : keys) registry.insert(QLatin1String(key), table(key));
    return std::make_shared<const MetaRegistry>(std::move(registry));
}

// The request shows just the column name, without search text, through a preset made up here and
// not stored in the database.
EntityRowsReader::Request rowsOf(const char* key) {
    return EntityRowsReader::Request{QLatin1String(key),
                                     ViewPreset(1, QLatin1String(key), QStringLiteral("Base"), {"name"}), QString(), {}};
}

}  // namespace

// An encrypted file with the tables "a" (two rows) and "b" (one row), a
// worker reader over it and the main connection's repository.
class BrowserReadsTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        for (const char* sql : {
                 "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT)",
                 "INSERT INTO a VALUES (1, 'one'), (2, 'two')",
                 "INSERT INTO b VALUES (1, 'only')",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        // The main repository knows only "a". A read of "b" therefore succeeds only if it uses the
        // registry passed with it.
        m_repo = std::make_unique<EntityRepo>(exec(), registryOf({"a"}), m_prefs);
        m_reader = std::make_shared<RecordReader>(dbPath());
    }
    void TearDown() override {
        // The worker has the same file open, so it is closed before the base fixture takes the
        // database down.
        m_reader->closeNow();
        m_reader.reset();
        m_repo.reset();
        EncryptedDbTest::TearDown();
    }

    MemoryPreferenceStore m_prefs;
    std::unique_ptr<EntityRepo> m_repo;
    std::shared_ptr<RecordReader> m_reader;
};

// The worker reads under a copy of the registry given; a registry that is
// replaced (a structure refresh) is copied anew for the next read.
TEST_F(BrowserReadsTest, ReadsFollowTheRegistryInForce) {
    BrowserReads reads(m_reader, *m_repo);
    // Two kinds of failure are checked: outcome.error holds an exception thrown by the coroutine,
    // while failedStage in the result marks a read that ended but did not succeed.
    const CoroOutcome<EntityRowsReader::Result> before = runToEnd(reads.rows(registryOf({"a"}), rowsOf("a"), {}));
    ASSERT_FALSE(before.error);
    EXPECT_FALSE(before.value->failedStage) << before.value->error.toStdString();
    EXPECT_EQ(before.value->rows.size(), 2);

    // A new object that also describes "b". If the worker kept the copy made for the first read,
    // this entity would be unknown to it.
    const std::shared_ptr<const MetaRegistry> refreshed = registryOf({"a", "b"});
    const CoroOutcome<EntityRowsReader::Result> after = runToEnd(reads.rows(refreshed, rowsOf("b"), {}));
    ASSERT_FALSE(after.error);
    EXPECT_FALSE(after.value->failedStage) << after.value->error.toStdString();
    EXPECT_EQ(after.value->rows.size(), 1);

    QString seen;
    // The callback gets the repository the lookup runs on. It may write to seen by reference
    // because runToEnd returns after the read has ended.
    BrowserReads::RepoRead readTitle = [&seen](EntityRepo& repo) { seen = repo.meta(QStringLiteral("b")).title; };
    const std::exception_ptr lookup = runToEnd(reads.lookup(refreshed, std::move(readTitle), {}));
    EXPECT_FALSE(lookup);
    EXPECT_EQ(seen, QStringLiteral("b"));
}

// A read started on a handle that is gone before the read ends still ends
// with its rows (the page that started it may have closed).
TEST_F(BrowserReadsTest, ReadOutlivesItsHandle) {
    // reads is destroyed when the lambda returns, before the task is run to its end below. The
    // task must therefore hold what it needs itself and not reach back into the handle.
    QCoro::Task<EntityRowsReader::Result> task = [this] {
        BrowserReads reads(m_reader, *m_repo);
        return reads.rows(registryOf({"a"}), rowsOf("a"), {});
    }();
    const CoroOutcome<EntityRowsReader::Result> outcome = runToEnd(std::move(task));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.value->rows.size(), 2);
}

TEST_F(BrowserReadsTest, WithoutAWorkerLookupsFailAndChildGridsReadOnTheMainConnection) {
    // A null reader stands for a browser without a worker; the repository on the main connection
    // is all that is left.
    BrowserReads reads(nullptr, *m_repo);
    bool ran = false;
    const std::exception_ptr lookup =
        runToEnd(reads.lookup(registryOf({"a"}), [&ran](EntityRepo&) { ran = true; }, {}));
    ASSERT_TRUE(lookup);
    // The failure arrives as a stored exception and has to be rethrown for its type to be checked.
    EXPECT_THROW(std::rethrow_exception(lookup), StateError);
    // The lookup has to fail before the callback is called, not fall back to running it on the
    // main connection.
    EXPECT_FALSE(ran);

    RelationRowsReader::Request children;
    children.childEntityKey = QStringLiteral("a");
    children.foreignKey = QStringLiteral("id");
    children.preset = rowsOf("a").preset;
    // The foreign key is the id column of "a", so the parent value 2 selects the row (2, 'two')
    // and leaves out (1, 'one').
    children.parentValue.emplace(2);
    const CoroOutcome<RelationRowsReader::Result> read = runToEnd(reads.relationRows(registryOf({"a"}), children));
    ASSERT_FALSE(read.error);
    // Tells a query that ran from one that was skipped, which a row count alone would not do if it
    // were zero.
    EXPECT_TRUE(read.value->childQueried);
    // An assertion, since the next check reads from row 0. The column is looked up by name, so its
    // position in the result does not matter.
    ASSERT_EQ(read.value->rows.size(), 1);
    EXPECT_EQ(read.value->rows.value(0, read.value->rows.columnIndex(QStringLiteral("name"))),
              SqlValue(QStringLiteral("two")));
}
