/*
 * Checks the key and value store in app_meta through MetaRepo, from a file without the table up to
 * rows written by hand. It also separates a missing table, which reads as unset, from a broken
 * one, which throws.
 */
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_exception.h"
#include "meta_repo_fixture.h"

#include <gtest/gtest.h>

TEST_F(MetaRepoTest, AppMetaReadsUpsertsAndKeepsIdentityKeys) {
    MetaRepo meta = repo();
    // Before any writer created the table no key is set, and reading creates nothing.
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("meta_version")), std::nullopt);
    EXPECT_TRUE(db().rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'app_meta'")).empty());

    // The second call replaces the value instead of failing on the existing key or adding a row.
    meta.setAppMeta(QStringLiteral("meta_version"), QStringLiteral("1"));
    meta.setAppMeta(QStringLiteral("meta_version"), QStringLiteral("2"));
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("meta_version")), QStringLiteral("2"));

    // Here the first value wins, so an identity once written stays.
    meta.setAppMetaIfAbsent(QStringLiteral("db_id"), QStringLiteral("first"));
    meta.setAppMetaIfAbsent(QStringLiteral("db_id"), QStringLiteral("second"));
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("db_id")), QStringLiteral("first"));

    // Rows written past the setters: a NULL value reads like an unset key, and an integer comes
    // back as text.
    exec(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('empty', NULL), ('number', 42)"));
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("empty")), std::nullopt);
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("number")), QStringLiteral("42"));
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("missing")), std::nullopt);
    // Keys are values, never SQL.
    EXPECT_EQ(meta.getAppMeta(QStringLiteral("x' OR '1'='1")), std::nullopt);

    // The four are meta_version, db_id, empty and number; overwriting and reading added none.
    const SqlRows rows = db().rawQuery(QStringLiteral("SELECT COUNT(*) FROM app_meta"));
    EXPECT_EQ(rows.front().at(0), SqlValue(4));
}

TEST_F(MetaRepoTest, AppMetaErrorsOtherThanAMissingTablePropagate) {
    // A broken app_meta is a real fault, not an unset key.
    exec(
        QStringLiteral("CREATE TABLE gone (key TEXT, value TEXT); CREATE VIEW app_meta AS SELECT * FROM gone;"
                       "DROP TABLE gone;"));
    // The view exists but its table does not, so SQLite also reports a missing table here, only
    // not app_meta itself.
    EXPECT_THROW(repo().getAppMeta(QStringLiteral("meta_version")), SqliteException);
}
