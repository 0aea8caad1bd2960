/*
 * Checks the hash of the database content and the stored snapshot of that hash. The hash tests
 * write through exec() and then call readerHash(), which opens the same file a second time, so an
 * expectation holds only once the write is committed. Fixed hex values and a hand-written feed
 * text pin the format. The last two tests cover how DbHashSnapshot is parsed, saved and loaded.
 */
#include "application/meta/db_hash_snapshot.h"

#include "data/db/db_content_hasher.h"
#include "data/db/record_reader.h"
#include "data/repositories/meta_repo.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <limits>

// The state hash as the settings dialog reads it: on the read-only second
// connection, from what is committed.
class DbHashSnapshotTest : public EncryptedDbTest {
protected:
    void TearDown() override {
        if (m_reader) m_reader->closeNow();
        m_reader.reset();
        EncryptedDbTest::TearDown();
    }
    // Opens the reader on the first call and keeps it, so later calls in a test must notice new
    // commits over a connection that is already open. The outer optional tells whether the
    // coroutine delivered a result, the inner one whether the database has a hash.
    std::optional<QString> readerHash() {
        if (!m_reader) m_reader = std::make_unique<RecordReader>(dbPath());
        auto outcome = runToEnd(computeDbHashOnReader(*m_reader));
        EXPECT_FALSE(outcome.error);
        EXPECT_TRUE(outcome.value);
        return outcome.value ? *outcome.value : std::nullopt;
    }

    std::unique_ptr<RecordReader> m_reader;
};

TEST_F(DbHashSnapshotTest, ReaderHashGivesTheKnownValues) {
    // The steps build on one another in the same database, so their order matters. The hash is
    // printed as a signed number, hence the leading minus, and padded to 16 digits.
    const std::pair<const char*, const char*> steps[] = {
        {"", "-340d631b7bdddcdb"},
        {"CREATE TABLE t (id INTEGER PRIMARY KEY)", "0b2c0b9c4a2b007e"},
        {"INSERT INTO t(id) VALUES (1)", "47b3c76960e90c06"},
        // Left out like SQLite's own tables: "_" matches any one character.
        {"CREATE TABLE sqliteX (y); INSERT INTO sqliteX VALUES (5)", "47b3c76960e90c06"},
    };
    for (const auto& [sql, expected] : steps) {
        if (*sql) exec().rawUpdate(QString::fromLatin1(sql));
        EXPECT_EQ(readerHash(), QString::fromLatin1(expected)) << sql;
    }
}

TEST_F(DbHashSnapshotTest, ReaderHashFeedsTheSameTextAsTheMainConnection) {
    // The quote in the table name checks identifier quoting, and Zeta before alpha would fail if
    // columns were sorted without regard to case.
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE \"a\"\"b\" (Zeta, alpha, r);"
                       "INSERT INTO \"a\"\"b\" VALUES (NULL, 'x', 3.0), ('null', x'01ff', 1e21), (-26, '', 1.5e-7)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO \"a\"\"b\" VALUES (1, 2, ?)"), {SqlValue(-0.0)});
    // Bound as parameters, so the exact 64-bit minimum and infinity reach the table without
    // passing through SQL literals.
    exec().rawUpdate(QStringLiteral("INSERT INTO \"a\"\"b\" VALUES (?, ?, ?)"),
                     {SqlValue(std::numeric_limits<qint64>::min()), SqlValue(QStringLiteral("Ä")),
                      SqlValue(std::numeric_limits<double>::infinity())});
    Fnv64 expected;
    // Each row ends with a bar. The blob x'01ff' is written as its byte values, 3.0 keeps its
    // fraction, 1e21 gains a plus sign and negative zero keeps its minus.
    expected.addString(
        u"table:a\"b;Zeta=null;alpha=x;r=3.0;|Zeta=null;alpha=[1, 255];r=1e+21;|Zeta=-26;alpha=;r=1.5e-7;|"
        u"Zeta=1;alpha=2;r=-0.0;|Zeta=-9223372036854775808;alpha=Ä;r=Infinity;|");
    EXPECT_EQ(readerHash(), expected.hex());
    EXPECT_EQ(readerHash(), DbContentHasher::compute(exec().connection()));
}

TEST_F(DbHashSnapshotTest, NullAndTheTextNullHashAlike) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (v); INSERT INTO t VALUES (NULL)"));
    const auto withNull = readerHash();
    exec().rawUpdate(QStringLiteral("UPDATE t SET v = 'null'"));
    EXPECT_EQ(readerHash(), withNull);
    // Two missing hashes would also compare equal above, so this rules that out.
    ASSERT_TRUE(withNull);
}

TEST_F(DbHashSnapshotTest, ATableWithoutRowidGivesNoHash) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE kv (k TEXT PRIMARY KEY, v) WITHOUT ROWID"));
    // The refusal must come as an empty inner value, because readerHash() fails the test on an
    // error.
    EXPECT_EQ(readerHash(), std::nullopt);
    // The reader stays usable afterwards.
    exec().rawUpdate(QStringLiteral("DROP TABLE kv"));
    EXPECT_EQ(readerHash(), QStringLiteral("-340d631b7bdddcdb"));
}

TEST_F(DbHashSnapshotTest, TheHashSeesOnlyCommittedWrites) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (v); INSERT INTO t VALUES (1)"));
    const auto committed = readerHash();
    // The transaction stays open during the next hash, so row 2 is visible to the writer alone
    // until COMMIT.
    exec().rawUpdate(QStringLiteral("BEGIN; INSERT INTO t VALUES (2)"));
    EXPECT_EQ(readerHash(), committed);
    exec().rawUpdate(QStringLiteral("COMMIT"));
    EXPECT_NE(readerHash(), committed);
}

TEST_F(DbHashSnapshotTest, StoredValuesSplitAtTheBar) {
    // Without a bar there is no time at all, while a lone bar gives an empty one. Parts after the
    // second are dropped.
    const std::tuple<QString, std::optional<DbHashSnapshot>> cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("0b2c0b9c4a2b007e"), DbHashSnapshot{QStringLiteral("0b2c0b9c4a2b007e"), std::nullopt}},
        {QStringLiteral("-1|2024-03-05T14:07:00.250"),
         DbHashSnapshot{QStringLiteral("-1"), QStringLiteral("2024-03-05T14:07:00.250")}},
        {QStringLiteral("a|b|c"), DbHashSnapshot{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("|"), DbHashSnapshot{QString(), QString()}},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DbHashSnapshot::parse(value), expected) << value.toStdString();
}

TEST_F(DbHashSnapshotTest, SaveUpsertsAndLoadReadsItBack) {
    // The table must exist before load() can report that no snapshot is stored.
    MetaRepo(exec()).ensureAppMeta();
    EXPECT_EQ(DbHashSnapshot::load(exec()), std::nullopt);
    DbHashSnapshot::save(exec(), QStringLiteral("h1"), QStringLiteral("2024-03-05T14:07:00.250"));
    DbHashSnapshot::save(exec(), QStringLiteral("h2"), QStringLiteral("2024-03-05T14:08:00.250713"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM app_meta WHERE key = 'db_hash_snapshot'")).toInteger(), 1);
    EXPECT_EQ(DbHashSnapshot::load(exec()),
              (DbHashSnapshot{QStringLiteral("h2"), QStringLiteral("2024-03-05T14:08:00.250713")}));
}
