/*
 * Checks which database files DbBootstrapper accepts and the exact text it refuses the others
 * with. Most tests build a file over a raw connection, then hand its path to the fixture's
 * validate, which reopens it through SqliteDb and returns the failure text, or nothing when the
 * file passes. The tests with case lists give each case a file of its own, so no schema or version
 * carries over. The check by path and the saving of the last path are called directly.
 */
#include "application/db/db_bootstrapper.h"
#include "application/security/cipher_test_support.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

class DbBootstrapperTest : public TempDirTest {
protected:
    // The failure text of validateOpenBrelloquinDb on the file, or none.
    std::optional<QString> validate(const QString& file) {
        auto db = SqliteDb::open(file);
        std::optional<QString> failure;
        try {
            DbBootstrapper::validateOpenBrelloquinDb(*db);
        } catch (const AppException& e) {
            // Catching here, not in the tests, lets dispose run after a refusal too. The text
            // keeps the "Exception: " prefix that the expected strings carry.
            failure = e.toString();
        }
        db->dispose();
        return failure;
    }
};

TEST_F(DbBootstrapperTest, RefusesOnlyFormatsNewerThanOne) {
    const std::pair<int, std::optional<QString>> cases[] = {
        {0, std::nullopt},
        {1, std::nullopt},
        {2, QStringLiteral("Exception: DB schema_version=2 is newer than supported=1")},
    };
    for (const auto& [version, expected] : cases) {
        SCOPED_TRACE(version);
        const QString file = path(QStringLiteral("v%1.db").arg(version));
        // The raw handle is a temporary that ends with this statement, before validate opens the
        // same file.
        cipher_test::rawOpen(file)->execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));
        EXPECT_EQ(validate(file), expected);
    }
}

TEST_F(DbBootstrapperTest, ADamagedFileFailsTheQuickCheck) {
    const QString file = path(QStringLiteral("damaged.db"));
    {
        // The block ends this connection before the file's bytes are damaged underneath it.
        auto c = cipher_test::rawOpen(file);
        // SQLite fixes the page size when the first table is written, so this has to come before
        // writeRows; the damage offset below counts in these pages.
        c->execute(QStringLiteral("PRAGMA page_size = 4096;"));
        cipher_test::writeRows(*c, QStringLiteral("t"), 2000);
        c->execute(QStringLiteral("CREATE INDEX t_body ON t(body);"));
    }
    // 4096 * 20 + 100 = 82020 lies 100 bytes into the 21st page, clear of page 1 with the file
    // header and the schema. The rows above must make the file longer than that.
    cipher_test::damageFile(file, 4096 * 20 + 100, 400);
    const std::optional<QString> failure = validate(file);
    ASSERT_TRUE(failure.has_value());
    // Only the prefix is compared: what follows depends on what the damage hit.
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Exception: SQLite quick_check failed: "))) << qPrintable(*failure);
}

TEST_F(DbBootstrapperTest, AMissingFileFailsTheExistenceCheck) {
    // For the check by path a file that is there is enough, even with no tables in it.
    EXPECT_NO_THROW(DbBootstrapper::validateBrelloquinDb(emptyFile(QStringLiteral("here.bq"))));
    try {
        DbBootstrapper::validateBrelloquinDb(path(QStringLiteral("gone.bq")));
        ADD_FAILURE() << "no failure";
    } catch (const AppException& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("Exception: DB file does not exist: ") + path(QStringLiteral("gone.bq")));
    }
    MemoryPreferenceStore prefs;
    DbBootstrapper(prefs).saveLastPath(QStringLiteral("/a/b.bq"));
    EXPECT_EQ(prefs.getString(QStringLiteral("last_db_path")), QStringLiteral("/a/b.bq"));
}

TEST_F(DbBootstrapperTest, AFileWithTriggersOnTheProgramsOwnTablesIsRefused) {
    // A trigger on a user's table such as task passes; one on sync_log, meta_rule or app_meta is
    // refused. SQLite matches table names without regard to case, so Meta_Rule must be caught as
    // meta_rule, and the message keeps the trigger's spelling. In the last case settings is named
    // before unlock although it was created second.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"CREATE TRIGGER stamp AFTER UPDATE ON task BEGIN UPDATE task SET n = 1 WHERE id = new.id; END",
         std::nullopt},
        {"CREATE TRIGGER hide AFTER INSERT ON sync_log BEGIN DELETE FROM task; END",
         QStringLiteral("Exception: DB has triggers on the program's own tables, which it never makes: "
                        "hide on sync_log")},
        {"CREATE TRIGGER \"unlock\" BEFORE UPDATE ON Meta_Rule BEGIN SELECT 1; END;"
         "CREATE TRIGGER settings AFTER INSERT ON app_meta BEGIN SELECT 1; END",
         QStringLiteral("Exception: DB has triggers on the program's own tables, which it never makes: "
                        "settings on app_meta, unlock on Meta_Rule")},
    };
    int n = 0;
    for (const auto& [trigger, expected] : cases) {
        SCOPED_TRACE(trigger);
        const QString file = path(QStringLiteral("t%1.db").arg(++n));
        // The tables come first because CREATE TRIGGER fails on a table that does not exist.
        cipher_test::rawOpen(file)->execute(
            QStringLiteral("CREATE TABLE task (id INTEGER PRIMARY KEY, n INTEGER);"
                           "CREATE TABLE sync_log (id INTEGER PRIMARY KEY, op TEXT);"
                           "CREATE TABLE meta_rule (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);") +
            QString::fromLatin1(trigger));
        EXPECT_EQ(validate(file), expected);
    }
}

// The program's own tables declared in another shape than the program gives
// them: without rowid (unheard by the hooks that judge writes), as a view
// or virtual table, or with another key.
TEST_F(DbBootstrapperTest, AFileThatRedeclaresTheProgramsOwnTablesIsRefused) {
    const QString refusal = QStringLiteral(
        "Exception: This database cannot be opened: Brelloquin's own tables are declared in another shape here (%1).");
    // The first case shows the accepted shapes, and that WITHOUT ROWID on a user's own table is no
    // reason to refuse. A refusal names the table as the file spells it, hence META_ACTION in
    // capitals.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"CREATE TABLE meta_rule (id INTEGER PRIMARY KEY, enabled INTEGER);"
         "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
         "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, title TEXT);"
         "CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT);"
         "CREATE TABLE record_locks (a TEXT, b TEXT);"
         "CREATE TABLE \"Задача\" (x TEXT PRIMARY KEY) WITHOUT ROWID;",
         std::nullopt},
        {"CREATE TABLE meta_rule (id INTEGER, enabled INTEGER, PRIMARY KEY (id)) WITHOUT ROWID",
         refusal.arg(QStringLiteral("meta_rule"))},
        {"CREATE TABLE META_ACTION (id TEXT PRIMARY KEY, actions_json TEXT)", refusal.arg(QStringLiteral("META_ACTION"))},
        // No declared key: its rows are keyed by rowid.
        {"CREATE TABLE sync_log (id INTEGER, op TEXT)", std::nullopt},
        {"CREATE TABLE sync_log (id INTEGER, op TEXT PRIMARY KEY)", refusal.arg(QStringLiteral("sync_log"))},
        {"CREATE TABLE app_meta (key TEXT, value TEXT PRIMARY KEY)", refusal.arg(QStringLiteral("app_meta"))},
        {"CREATE TABLE t (key TEXT, value TEXT); CREATE VIEW app_meta AS SELECT * FROM t",
         refusal.arg(QStringLiteral("app_meta"))},
        {"CREATE VIRTUAL TABLE app_meta USING fts5(key, value)", refusal.arg(QStringLiteral("app_meta"))},
        {"CREATE TABLE meta_field (id INTEGER, name TEXT, PRIMARY KEY (id, name))",
         refusal.arg(QStringLiteral("meta_field"))},
    };
    int n = 0;
    for (const auto& [schema, expected] : cases) {
        SCOPED_TRACE(schema);
        const QString file = path(QStringLiteral("shape%1.db").arg(++n));
        // One schema holds a Cyrillic table name, which fromLatin1 would turn into other
        // characters.
        cipher_test::rawOpen(file)->execute(QString::fromUtf8(schema));
        EXPECT_EQ(validate(file), expected);
    }
}
