/*
 * Runs the creation of a new database file in a temporary folder and inspects what is left on
 * disk. NewDbWork::run takes a folder, a title and optionally a function that writes the contents;
 * it returns either an error or an open database with its path, claim and promised entry. The
 * tests dispose the connection before they end the claim or reopen the file. They cover the schema
 * of a fresh file, the numbering of taken names, the three ways a claim can end, and the cleanup
 * after a failure.
 */
#include "application/builder/new_db_work.h"

#include "application/db/db_file_name_claim.h"
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"
#include "support/utf8_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using builder::NewDbWork;

namespace {

class NewDbWorkTest : public TempDirTest {
protected:
    // Nothing here creates the folder. Tests that need it beforehand call mkpath, while the others
    // also show that run creates it.
    QString folder() const { return path(t("docs/databases")); }
    // Directories are listed as well as files, so a leftover of either kind shows up.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

// Each column of a table as "name type notnull default pk".
QStringList columns(Sqlite3Executor& db, const QString& table) {
    QStringList out;
    for (const SqlRow& row : db.rawQuery(t("PRAGMA table_info(") + table + t(")")))
        out << QStringList{row.value(t("name")).toText(), row.value(t("type")).toText(),
                           row.value(t("notnull")).toText(), row.value(t("dflt_value")).toText(),
                           row.value(t("pk")).toText()}
                   .join(QLatin1Char(' '));
    return out;
}

TEST_F(NewDbWorkTest, LaysDownTheContentsOfANewFile) {
    // Taken before the run so that meta_version, a time in milliseconds, can be bounded from below
    // here and from above by the clock at the check.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    NewDbWork work = NewDbWork::run(folder(), t("Sales 2024!"));
    ASSERT_FALSE(work.error);
    ASSERT_TRUE(work.db);
    // The title is lowercased, its blank becomes an underscore, and the final exclamation mark
    // leaves no trace in the name.
    EXPECT_EQ(work.path, QDir(folder()).filePath(t("sales_2024.bq")));
    // The connection that wrote the file is closed first, so the checks below see what really
    // reached the disk.
    work.db->dispose();

    // A connection of its own under the application key.
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(work.path, true);
    Sqlite3Executor exec(*db);
    EXPECT_EQ(exec.rawQuery(t("PRAGMA user_version")).front().at(0).toText().toInt(), 1);

    QStringList keys;
    for (const SqlRow& row : exec.rawQuery(t("SELECT key, value FROM app_meta ORDER BY key")))
        keys << row.at(0).toText();
    // The whole list is compared, so an extra key in app_meta fails the test just as a missing one
    // does.
    EXPECT_EQ(keys, (QStringList{t("meta_version"), t("schema_version"), t("skip_registry_seed")}));
    // front() needs at least one row, so call this only with keys that a new file is expected to
    // hold.
    auto meta = [&](const char* key) {
        return exec.rawQuery(t("SELECT value FROM app_meta WHERE key = ?"), {t(key)}).front().at(0).toText();
    };
    EXPECT_EQ(meta("schema_version"), t("2"));
    EXPECT_EQ(meta("skip_registry_seed"), t("1"));
    EXPECT_GE(meta("meta_version").toLongLong(), before);
    EXPECT_LE(meta("meta_version").toLongLong(), QDateTime::currentMSecsSinceEpoch());

    EXPECT_EQ(
        columns(exec, t("view_preset")),
        (QStringList{t("id INTEGER 0  1"), t("entity_key TEXT 1  0"), t("name TEXT 1  0"), t("preset_uid TEXT 0  0"),
                     t("sort_order INTEGER 0  0"), t("columns_json TEXT 0  0"), t("widths_json TEXT 0  0"),
                     t("filters_json TEXT 0  0"), t("group_by_json TEXT 0  0"), t("totals_json TEXT 0  0"),
                     t("sort_json TEXT 0  0"), t("collapsed_json TEXT 0  0"), t("is_template INTEGER 1 0 0")}));
    EXPECT_EQ(
        columns(exec, t("view_template")),
        (QStringList{t("id INTEGER 0  1"), t("template_uid TEXT 1  0"), t("entity_key TEXT 1  0"), t("name TEXT 1  0"),
                     t("columns_json TEXT 0  0"), t("widths_json TEXT 0  0"), t("filters_json TEXT 0  0"),
                     t("group_by_json TEXT 0  0"), t("totals_json TEXT 0  0"), t("sort_json TEXT 0  0"),
                     t("collapsed_json TEXT 0  0"), t("created_at TEXT 0  0"), t("updated_at TEXT 0  0")}));
    EXPECT_EQ(columns(exec, t("view_preset_active")),
              (QStringList{t("entity_key TEXT 0  1"), t("preset_id INTEGER 1  0")}));

    // The named unique indexes and the columns they cover.
    const struct {
        const char* table;
        const char* index;
        QStringList covered;
    } indexes[] = {{"view_preset", "uq_view_preset_preset_uid", {t("preset_uid")}},
                   {"view_template", "uq_view_template_entity_name", {t("entity_key"), t("name")}}};
    for (const auto& ix : indexes) {
        bool found = false;
        for (const SqlRow& row : exec.rawQuery(t("PRAGMA index_list(") + t(ix.table) + t(")"))) {
            // index_list also reports the indexes SQLite creates by itself for UNIQUE and primary
            // key constraints, so the named one has to be picked out.
            if (row.value(t("name")).toText() != t(ix.index)) continue;
            found = true;
            EXPECT_EQ(row.value(t("unique")).toText().toInt(), 1) << ix.index;
        }
        EXPECT_TRUE(found) << ix.index;
        QStringList covered;
        // index_info gives the columns in index order, so the comparison also fixes that
        // entity_key comes before name.
        for (const SqlRow& row : exec.rawQuery(t("PRAGMA index_info(") + t(ix.index) + t(")")))
            covered << row.value(t("name")).toText();
        EXPECT_EQ(covered, ix.covered) << ix.index;
    }

    // The metadata tables and nothing of the user's.
    QStringList tables;
    for (const SqlRow& row : exec.rawQuery(t("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
        tables << row.at(0).toText();
    EXPECT_TRUE(tables.contains(t("meta_entity")));
    EXPECT_TRUE(tables.contains(t("meta_field")));
    // sqlite_sequence is SQLite's own bookkeeping table for AUTOINCREMENT columns, which is why it
    // is let through beside the application's tables.
    for (const QString& table : tables)
        EXPECT_TRUE(table.startsWith(t("meta_")) || table.startsWith(t("view_")) || table == t("app_meta") ||
                    table == t("sqlite_sequence"))
            << table.toStdString();
    EXPECT_EQ(exec.rawQuery(t("SELECT count(*) FROM meta_entity")).front().at(0).toText().toInt(), 0);
    db->dispose();
}

TEST_F(NewDbWorkTest, NumbersTakenNames) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const struct {
        const char* title;
        const char* file;
    } cases[] = {{"Shop", "shop.bq"},         {"  shop ", "shop_1.bq"}, {"SHOP", "shop_2.bq"},
                 {"Моя база", "моя_база.bq"}, {"!!! ???", "db.bq"},     {"日本語", "db_1.bq"}};
    for (const auto& c : cases) {
        const QString expected = QDir(folder()).filePath(t(c.file));
        NewDbWork work = NewDbWork::run(folder(), t(c.title));
        ASSERT_FALSE(work.error) << c.title;
        EXPECT_EQ(work.path, expected) << c.title;
        // Listed, the database keeps its name: the next title of the same
        // name is numbered past it.
        work.claim->keep();
        work.db->dispose();
    }
}

// The finished file comes with its claim and its promised entry: the
// caller keeps the claim once the entry is stored, leaves the promise when
// it cannot store it, and a claim let go without either takes the file.
TEST_F(NewDbWorkTest, TheNewFileStaysClaimedAndPromisedUntilItsEntryIsStored) {
    // The open file's -wal and -shm aside.
    const auto all = [this] {
        // Sorted by name, because the lists are compared element by element.
        QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        names.removeIf([](const QString& name) { return name.endsWith(t("-wal")) || name.endsWith(t("-shm")); });
        return names;
    };
    // Each row names one way to end the claim and the files that must remain afterwards. The
    // .claim file is gone in all three; only keepPromised leaves the .listing file behind.
    const struct {
        const char* name;
        std::function<void(DbFileNameClaim&)> end;
        QStringList left;
    } cases[] = {
        {"stored", [](DbFileNameClaim& claim) { claim.keep(); }, {t("shop.bq")}},
        {"not stored", [](DbFileNameClaim& claim) { claim.keepPromised(); }, {t("shop.bq"), t("shop.bq.listing")}},
        {"let go", [](DbFileNameClaim&) {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewDbWork work = NewDbWork::run(folder(), t("Shop"));
        ASSERT_FALSE(work.error);
        ASSERT_TRUE(work.claim && work.entry);
        // While the result of run is held, the database has both marker files beside it.
        EXPECT_EQ(all(), (QStringList{t("shop.bq"), t("shop.bq.claim"), t("shop.bq.listing")}));
        EXPECT_EQ(work.entry->path(), work.path);
        EXPECT_EQ(work.entry->name(), t("Shop"));
        // Closed before the claim ends, since the "let go" case deletes the database file and
        // nothing should still have it open.
        work.db->dispose();
        c.end(*work.claim);
        // Destroying the claim is what triggers the removal in the "let go" case, so the folder
        // can be checked only after this.
        work.claim.reset();
        EXPECT_EQ(all(), c.left);
        // Empties the folder, otherwise the next case would be given shop_1.bq and its expected
        // names would not match.
        for (const QString& name : QDir(folder()).entryList(QDir::Files)) QFile::remove(QDir(folder()).filePath(name));
    }
}

TEST_F(NewDbWorkTest, AFailureLeavesNoFileOfThisRun) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The first case fails late: writeContents has already created meta_entity, so creating it
    // again is refused. The second replaces the contents altogether and fails on its second
    // statement, after user_version has been set.
    const struct {
        const char* name;
        NewDbWork::Contents contents;
        const char* message;
    } cases[] = {
        {"failing statement after the contents",
         [](DbExecutor& db) {
             NewDbWork::writeContents(db);
             db.rawUpdate(t("CREATE TABLE meta_entity (x TEXT);"));
         },
         "already exists"},
        {"failing first step",
         [](DbExecutor& db) { db.rawUpdate(t("PRAGMA user_version = 1; SELECT * FROM missing_table;")); },
         "missing_table"},
    };
    for (const auto& c : cases) {
        const NewDbWork work = NewDbWork::run(folder(), t("Shop"), c.contents);
        ASSERT_TRUE(work.error) << c.name;
        EXPECT_FALSE(work.db) << c.name;
        EXPECT_TRUE(work.path.isEmpty()) << c.name;
        // Neither the file nor its -wal and -shm.
        EXPECT_EQ(files(), QStringList()) << c.name;
        // The error is carried as an exception pointer, so it has to be rethrown to read its text.
        try {
            std::rethrow_exception(work.error);
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST_F(NewDbWorkTest, AFolderPathTakenByAFileFails) {
    ASSERT_TRUE(QDir().mkpath(path(t("docs"))));
    QFile blocker(folder());
    // Opening for writing creates an empty file at the very path where the folder should go, so
    // mkpath cannot succeed there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const NewDbWork work = NewDbWork::run(folder(), t("Shop"));
    ASSERT_TRUE(work.error);
    EXPECT_FALSE(work.db);
    // Only AppException is caught; an error of another type would leave the test body and be
    // reported by gtest as a failure.
    try {
        std::rethrow_exception(work.error);
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), t("Cannot create folder: ") + folder());
    }
    // The file in the way is not the run's own, so it must still be there.
    EXPECT_TRUE(QFileInfo(folder()).isFile());
}

}  // namespace
