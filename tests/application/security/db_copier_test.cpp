/*
 * Runs a table of SQL texts through DbCopier::createdKind and compares the kind of object reported
 * with the one expected. Letter case, line breaks and comments before or between the keywords make
 * no difference, while a keyword that runs into its neighbour, a temporary or virtual object, or a
 * statement other than a plain CREATE gives no kind.
 */
#include "application/security/db_copier.h"

#include <gtest/gtest.h>

TEST(DbCopierDefinitions, OnlyCreateTableIndexViewAndTriggerAreRecognised) {
    using Kind = DbCopier::ObjectKind;
    const struct {
        QString sql;
        // Empty when the text must get no kind; a CREATE that stands wholly inside a comment is
        // such a text, even when the comment is left open.
        std::optional<Kind> kind;
    } cases[] = {
        {QStringLiteral("CREATE TABLE t (a)"), Kind::table},
        {QStringLiteral("create table if not exists \"t\" (a)"), Kind::table},
        {QStringLiteral("  -- made by hand\n/* note */ CREATE\n\tTABLE t(a)"), Kind::table},
        {QStringLiteral("CREATE/**/TABLE t(a)"), Kind::table},
        {QStringLiteral("CREATE INDEX i ON t (a)"), Kind::index},
        {QStringLiteral("CREATE UNIQUE INDEX i ON t (a)"), Kind::index},
        {QStringLiteral("CREATE VIEW v AS SELECT 1"), Kind::view},
        {QStringLiteral("CREATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END"), Kind::trigger},
        {QStringLiteral("CREATE TEMP TABLE t (a)"), std::nullopt},
        {QStringLiteral("CREATE TEMPORARY VIEW v AS SELECT 1"), std::nullopt},
        {QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(a)"), std::nullopt},
        {QStringLiteral("CREATE UNIQUE TABLE t (a)"), std::nullopt},
        {QStringLiteral("CREATETABLE t (a)"), std::nullopt},
        {QStringLiteral("CREATE TABLEt (a)"), std::nullopt},
        {QStringLiteral("PRAGMA writable_schema = ON"), std::nullopt},
        {QStringLiteral("ATTACH 'x.db' AS x"), std::nullopt},
        {QStringLiteral("EXPLAIN CREATE TABLE t (a)"), std::nullopt},
        {QStringLiteral("DROP TABLE t"), std::nullopt},
        {QStringLiteral("INSERT INTO t VALUES (1)"), std::nullopt},
        {QStringLiteral("-- CREATE TABLE t (a)"), std::nullopt},
        {QStringLiteral("/* CREATE TABLE t (a)"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    // The loop goes on after a mismatch, so the SQL text is printed to tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(DbCopier::createdKind(c.sql), c.kind) << qPrintable(c.sql);
}
