/*
 * Checks the hash of a database's contents against known values and against the text it is built
 * from. DbContentHasher::compute does the work in one call, while an instance does it in slices
 * through advance() and gives the same hash from result().
 */
#include "data/db/db_content_hasher.h"
#include "support/db_test_support.h"

#include "data/sqlite/sqlite_connection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Hashes a spelled-out text directly, so a test can state what the hasher must feed in instead of
// a bare number.
QString hashOf(const QString& text) {
    Fnv64 hash;
    hash.addString(text);
    return hash.hex();
}

}  // namespace

class DbContentHasherTest : public EncryptedDbTest {
protected:
    std::optional<QString> hash() { return DbContentHasher::compute(exec().connection()); }
};

TEST_F(DbContentHasherTest, KnownHashesOfSmallDatabases) {
    // An empty database feeds nothing, so this is the hash of the empty text. An empty table
    // already changes it.
    EXPECT_EQ(hash(), QStringLiteral("-340d631b7bdddcdb"));
    exec().rawUpdate(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    EXPECT_EQ(hash(), QStringLiteral("0b2c0b9c4a2b007e"));
    exec().rawUpdate(QStringLiteral("INSERT INTO t(id) VALUES (1)"));
    EXPECT_EQ(hash(), QStringLiteral("47b3c76960e90c06"));
}

TEST_F(DbContentHasherTest, RowsAreFedInNameOrderWithEveryValueKind) {
    // "sqliteX" is left out like SQLite's own tables ("_" matches any one
    // character in LIKE).
    exec().rawUpdate(
        QStringLiteral("CREATE TABLE b (alpha, Zeta, v); CREATE TABLE a (x); CREATE TABLE sqliteX (y);"
                       "INSERT INTO sqliteX VALUES (1);"
                       "INSERT INTO b VALUES (NULL, 'null', 1.0), ('tëxt', -7, 1e21), (x'0001ff', x'', 1.5e-7)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO b VALUES (0.1, ?, 2)"), {SqlValue(-0.0)});
    exec().rawUpdate(QStringLiteral("INSERT INTO a VALUES (?)"), {SqlValue(std::numeric_limits<double>::infinity())});
    // Tables and columns follow their names, not the order of creation: a comes before b, and Zeta
    // before alpha because capitals sort first. A blob is written as a list of its bytes, and the
    // integer 2 has no point, unlike the real 1.0.
    const QString text = QStringLiteral(
        "table:a;x=Infinity;|"
        "table:b;Zeta=null;alpha=null;v=1.0;|Zeta=-7;alpha=tëxt;v=1e+21;|Zeta=[];alpha=[0, 1, 255];v=1.5e-7;|"
        "Zeta=-0.0;alpha=0.1;v=2;|");
    EXPECT_EQ(hash(), hashOf(text));
}

TEST_F(DbContentHasherTest, SlicesGiveTheSameHashAndFailuresGiveNone) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT); CREATE TABLE small (w)"));
    for (int i = 0; i < 3000; ++i)
        exec().rawUpdate(QStringLiteral("INSERT INTO big(v) VALUES (?)"), {QStringLiteral("row %1").arg(i)});
    exec().rawUpdate(QStringLiteral("INSERT INTO small VALUES (1), (2); DELETE FROM big WHERE id % 7 = 0"));
    const auto whole = hash();
    ASSERT_TRUE(whole);

    DbContentHasher sliced(exec().connection());
    // The deadline has already passed at each call, so advance() must do a little work and return
    // false until it is finished. More than ten slices show that it really stops in between.
    int slices = 0;
    while (!sliced.advance(QDeadlineTimer(0))) ++slices;
    EXPECT_GT(slices, 10);
    EXPECT_EQ(sliced.result(), whole);

    exec().rawUpdate(QStringLiteral("CREATE TABLE kv (k TEXT PRIMARY KEY, v) WITHOUT ROWID"));
    // A table without a rowid makes the hash fail, and the result is empty instead of a hash of
    // part of the data.
    EXPECT_FALSE(hash());
}
