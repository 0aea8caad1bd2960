#include "data/sqlite/sqlite_integrity_check.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"
#include "support/file_triggers.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPageSize = 4096;

// Plaintext files damaged in the ways a copy can be: whole, an index that
// misses its table's value, a page of zeros in the middle of the table.
class SqliteIntegrityCheckTest : public TempDirTest {
protected:
    // 3000 tasks with an index on their customer; each customer name is
    // unique, so the file holds it once in the table and once in the index.
    QString writeTasks(const QString& name) {
        const QString file = emptyFile(name);
        const std::shared_ptr<SqliteDb> db = SqliteDb::open(file);
        db->connection()->execute(QStringLiteral(
            "PRAGMA page_size = 4096;"
            "PRAGMA journal_mode = DELETE;"
            "CREATE TABLE task (id INTEGER PRIMARY KEY, customer TEXT NOT NULL, title TEXT);"
            "CREATE INDEX idx_task_customer ON task (customer);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO task (id, customer, title) SELECT i, printf('customer %05d', i), "
            "printf('task %d with a longer title', i) FROM n;"
            // Indexes whose entries are not one per row of a rowid table: a
            // partial one, one on an expression, one of a table without rowid.
            "CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT, done INTEGER);"
            "CREATE INDEX idx_note_open ON note (body) WHERE done = 0;"
            "CREATE INDEX idx_note_length ON note (length(body));"
            "CREATE TABLE tag (name TEXT PRIMARY KEY, note_id INTEGER) WITHOUT ROWID;"
            "CREATE INDEX idx_tag_note ON tag (note_id);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "INSERT INTO note (id, body, done) SELECT i, printf('note %d', i), i % 3 = 0 FROM n;"
            "INSERT INTO tag (name, note_id) SELECT printf('tag %d', id), id FROM note WHERE id % 2 = 0;"));
        db->dispose();
        return file;
    }

    // Deletes task 1 from its table alone: the index still holds its entry
    // and every b-tree is in order. The index is hidden from the catalogue
    // meanwhile, so the delete leaves it as it is.
    static void dropTableRowBehindTheIndex(const QString& file) {
        const std::shared_ptr<SqliteDb> db = SqliteDb::open(file);
        SqliteConnection& c = *db->connection();
        letSchemaRecordsBeWritten(c);
        const SqlRow index = c.query(QStringLiteral("SELECT rootpage, sql FROM sqlite_schema WHERE name = "
                                                    "'idx_task_customer';"))
                                 .at(0);
        c.execute(QStringLiteral("PRAGMA writable_schema = ON;"
                                 "DELETE FROM sqlite_schema WHERE name = 'idx_task_customer';"));
        db->dispose();
        const std::shared_ptr<SqliteDb> again = SqliteDb::open(file);
        letSchemaRecordsBeWritten(*again->connection());
        again->connection()->execute(QStringLiteral("DELETE FROM task WHERE id = 1;"
                                                    "PRAGMA writable_schema = ON;"));
        again->connection()->execute(QStringLiteral("INSERT INTO sqlite_schema VALUES "
                                                    "('index', 'idx_task_customer', 'task', ?, ?);"),
                                     {index.at(0), index.at(1)});
        again->dispose();
    }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeBytes(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Changes the customer of task 1 in the table's leaf page only (a table
    // leaf page begins with 0x0D): the index still holds the old name, and
    // every b-tree is in order.
    void changeTableValueBehindTheIndex(const QString& file) {
        QByteArray bytes = bytesOf(file);
        const QByteArray from("customer 00001");
        const QByteArray to("customer 0000Z");
        for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 1)) {
            const qint64 pageStart = (at / kPageSize) * kPageSize;
            const qint64 header = pageStart == 0 ? 100 : pageStart;
            if (static_cast<unsigned char>(bytes.at(header)) != 0x0D) continue;
            bytes.replace(at, to.size(), to);
            writeBytes(file, bytes);
            return;
        }
        FAIL() << "the table's copy of the value was not found";
    }

    // Zero-fills the page that holds task 1500's row: what a short read of
    // that page gives.
    void zeroTablePage(const QString& file) {
        QByteArray bytes = bytesOf(file);
        const qsizetype at = bytes.indexOf(QByteArray("task 1500 with"));
        ASSERT_GT(at, 0);
        const qint64 pageStart = (at / kPageSize) * kPageSize;
        bytes.replace(pageStart, kPageSize, QByteArray(kPageSize, '\0'));
        writeBytes(file, bytes);
    }

    static QStringList problemsOf(const QString& file, SqliteIntegrityCheck::Depth depth,
                                  const SqliteIntegrityCheck::Proceed& proceed = {}) {
        const std::shared_ptr<SqliteDb> db = SqliteDb::openInternal(file, true);
        QStringList found;
        try {
            found = SqliteIntegrityCheck::problems(*db->connection(), depth, QStringLiteral("main"), proceed);
        } catch (...) {
            db->dispose();
            throw;
        }
        db->dispose();
        return found;
    }
};

}  // namespace

TEST_F(SqliteIntegrityCheckTest, TheFullCheckFindsWhatTheQuickCheckMisses) {
    using Depth = SqliteIntegrityCheck::Depth;
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        // Words of the first problem each depth names; none for a file that
        // passes.
        const char* full;
        const char* quick;
    };
    const Case cases[] = {
        {"whole", nullptr, nullptr, nullptr},
        // Equal counts: only the full check looks each row up.
        {"a table value the index does not hold",
         [this](const QString& f) { changeTableValueBehindTheIndex(f); }, "row 1 missing from index idx_task_customer",
         nullptr},
        {"a zero-filled table page", [this](const QString& f) { zeroTablePage(f); }, "malformed", "malformed"},
        {"an index entry of a row the table lost", [](const QString& f) { dropTableRowBehindTheIndex(f); },
         "wrong # of entries in index idx_task_customer", "wrong # of entries in index idx_task_customer"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeTasks(QStringLiteral("tasks%1.db").arg(++n));
        if (c.damage) c.damage(file);
        for (const Depth depth : {Depth::full, Depth::quick}) {
            SCOPED_TRACE(depth == Depth::full ? "full" : "quick");
            const char* expected = depth == Depth::full ? c.full : c.quick;
            const QStringList found = problemsOf(file, depth);
            if (!expected) {
                EXPECT_EQ(found, QStringList());
                continue;
            }
            ASSERT_FALSE(found.isEmpty());
            EXPECT_LE(found.size(), SqliteIntegrityCheck::kListedProblems);
            EXPECT_TRUE(found.front().contains(QLatin1String(expected))) << qPrintable(found.join(u'|'));

            // require() names the first problems after its prefix.
            const std::shared_ptr<SqliteDb> db = SqliteDb::openInternal(file, true);
            try {
                SqliteIntegrityCheck::require(*db->connection(), QStringLiteral("Copy check failed: "), depth);
                ADD_FAILURE() << "require() passed a damaged file";
            } catch (const StateError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("Copy check failed: ") + found.join(QStringLiteral("; ")));
            }
            db->dispose();
        }
    }
}

TEST_F(SqliteIntegrityCheckTest, ReportsProgressAndStopsWhenTheJobIsCancelled) {
    const QString file = writeTasks(QStringLiteral("tasks.db"));
    using Depth = SqliteIntegrityCheck::Depth;
    for (const Depth depth : {Depth::full, Depth::quick}) {
        SCOPED_TRACE(depth == Depth::full ? "full" : "quick");
        int calls = 0;
        EXPECT_EQ(problemsOf(file, depth, [&] { return ++calls > 0; }), QStringList());
        EXPECT_GT(calls, 1);

        // Stopped at its second call: the check ends as cancelled, not as a
        // problem of the file.
        int stoppedAfter = 0;
        EXPECT_THROW(problemsOf(file, depth, [&] { return ++stoppedAfter < 2; }), IntegrityCheckCancelled);
        EXPECT_EQ(stoppedAfter, 2);
    }

    // The connection has no progress handler afterwards: a later statement
    // runs to its end.
    const std::shared_ptr<SqliteDb> db = SqliteDb::openInternal(file, true);
    EXPECT_THROW(SqliteIntegrityCheck::problems(*db->connection(), Depth::full, QStringLiteral("main"),
                                                [] { return false; }),
                 IntegrityCheckCancelled);
    EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT count(*) FROM task;")).at(0).at(0), SqlValue(3000));
    db->dispose();
}

// The full check runs with a larger page cache; the connection's own size
// is back afterwards, whether the check ended, found problems or was stopped.
TEST_F(SqliteIntegrityCheckTest, TheConnectionKeepsItsPageCacheSize) {
    const QString whole = writeTasks(QStringLiteral("whole.db"));
    const QString broken = writeTasks(QStringLiteral("broken.db"));
    zeroTablePage(broken);
    using Depth = SqliteIntegrityCheck::Depth;
    const struct {
        const char* name;
        QString file;
        SqliteIntegrityCheck::Proceed proceed;
    } cases[] = {
        {"ended", whole, {}},
        {"problems found", broken, {}},
        {"stopped", whole, [] { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<SqliteDb> db = SqliteDb::openInternal(c.file, true);
        SqliteConnection& connection = *db->connection();
        connection.execute(QStringLiteral("PRAGMA cache_size = -1234;"));
        try {
            SqliteIntegrityCheck::problems(connection, Depth::full, QStringLiteral("main"), c.proceed);
        } catch (const IntegrityCheckCancelled&) {
        }
        EXPECT_EQ(connection.query(QStringLiteral("PRAGMA cache_size;")).at(0).at(0), SqlValue(-1234));
        db->dispose();
    }
}

// A byte copy of an encrypted file is checked at the quick depth: a byte
// changed in any page of it fails that page's MAC, which the quick check,
// reading every page, finds.
TEST_F(SqliteIntegrityCheckTest, TheQuickCheckFindsAnyChangedPageOfAnEncryptedCopy) {
    using Copy = SqliteIntegrityCheck::Copy;
    const SqliteIntegrityCheck::Depth depth = SqliteIntegrityCheck::copyDepth(Copy::encryptedBytes);
    const QString source = emptyFile(QStringLiteral("tasks.bq"));
    {
        const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(source);
        db->connection()->execute(QStringLiteral(
            "PRAGMA journal_mode = DELETE;"
            "CREATE TABLE task (id INTEGER PRIMARY KEY, customer TEXT NOT NULL);"
            "CREATE INDEX idx_task_customer ON task (customer);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
            "INSERT INTO task (id, customer) SELECT i, printf('customer %05d', (i * 7919) % 1500) FROM n;"));
        db->dispose();
    }
    const QByteArray whole = bytesOf(source);
    ASSERT_GT(whole.size(), 8 * kPageSize);
    const QString copy = emptyFile(QStringLiteral("copy.bq"));
    for (qint64 page = 0; page * kPageSize < whole.size(); ++page) {
        SCOPED_TRACE(page + 1);
        QByteArray bytes = whole;
        // Past the file's salt at the start of page 1.
        const qint64 at = page * kPageSize + kPageSize / 2;
        bytes[at] = static_cast<char>(bytes.at(at) ^ 0x01);
        writeBytes(copy, bytes);
        QStringList found;
        try {
            const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(copy, true);
            found = SqliteIntegrityCheck::problems(*db->connection(), depth);
            db->dispose();
        } catch (const std::exception&) {
            found << QStringLiteral("does not open");
        }
        EXPECT_FALSE(found.isEmpty());
    }
    // The unchanged copy passes.
    writeBytes(copy, whole);
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(copy, true);
    EXPECT_EQ(SqliteIntegrityCheck::problems(*db->connection(), depth), QStringList());
    db->dispose();
    EXPECT_EQ(SqliteIntegrityCheck::copyDepth(Copy::readThroughSqlite), SqliteIntegrityCheck::Depth::full);
}
