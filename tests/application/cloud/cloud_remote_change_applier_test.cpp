#include "application/cloud/cloud_remote_change_applier.h"
#include "cloud_sync_pass_fixture.h"
#include "data/db/transaction.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/file_triggers.h"

#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;

// Incoming changes on tables stricter than `orders`: required columns,
// checks, no key on `id`, triggers. The applier writes each change with one
// statement (an UPDATE by id, an INSERT only when it found no row), so these
// tables behave as they did with a look-up before each write.
class CloudRemoteChangeApplierTest : public CloudSyncPassTest {
protected:
    void SetUp() override {
        CloudSyncPassTest::SetUp();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE strict(id TEXT PRIMARY KEY, name TEXT NOT NULL, qty INTEGER CHECK(qty IS NULL OR qty >= 0), "
            "note TEXT)"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE loose(id TEXT, title TEXT)"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE audited(id TEXT PRIMARY KEY, name TEXT)"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE audit(id TEXT)"));
        // The audit row is written before the refusal; FAIL keeps what the
        // statement wrote before it, so only a savepoint takes it back.
        letFileTriggersRun(*exec().connection());
        exec().rawUpdate(QStringLiteral(
            "CREATE TRIGGER audited_check BEFORE INSERT ON audited BEGIN INSERT INTO audit VALUES(NEW.id); "
            "SELECT RAISE(FAIL, 'refused') WHERE NEW.name = 'bad'; END"));
        for (const char* table : {"strict", "loose", "audited"})
            exec().rawUpdate(QStringLiteral("INSERT INTO meta_entity(entity_key, table_name) VALUES(?, ?)"),
                             {QString::fromLatin1(table), QString::fromLatin1(table)});
    }
    QString rows(const QString& sql) {
        QStringList out;
        for (const SqlRow& r : exec().rawQuery(sql)) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i) cells.append(r.at(i).isNull() ? QStringLiteral("-") : r.at(i).toText());
            out.append(cells.join(QLatin1Char('|')));
        }
        return out.join(QLatin1Char(';'));
    }
    QString strictRows() { return rows(QStringLiteral("SELECT id, name, qty, note FROM strict ORDER BY id")); }
};

// Each row is one change applied to `strict` holding record "1" =
// ("Tea", 2, "hot"), with the columns to keep, and the rows it leaves or
// the constraint it breaks (the row then unchanged).
TEST_F(CloudRemoteChangeApplierTest, UpsertsKeepRequiredColumnsAndLocalEdits) {
    const struct {
        const char* name;
        Json id;
        Json data;
        std::optional<QSet<QString>> keep;
        const char* rows;
        const char* error;
    } cases[] = {
        {"update without the required column", "1", {{"qty", 5}}, QSet<QString>(), "1|Tea|5|hot", nullptr},
        {"kept column keeps its local value",
         "1",
         {{"name", "Cake"}, {"qty", 9}},
         QSet<QString>{QStringLiteral("qty")},
         "1|Cake|2|hot",
         nullptr},
        {"everything kept on an existing row", "1", {{"qty", 9}}, QSet<QString>{QStringLiteral("qty")}, "1|Tea|2|hot",
         nullptr},
        {"everything kept on a missing row",
         "2",
         {{"name", "Jam"}, {"qty", 9}},
         QSet<QString>{QStringLiteral("name"), QStringLiteral("qty")},
         "1|Tea|2|hot;2|Jam|9|-",
         nullptr},
        {"a change left out entirely", "1", {{"qty", 9}}, std::nullopt, "1|Tea|2|hot", nullptr},
        {"the data's own id is inserted", "3", {{"id", "4"}, {"name", "Pie"}}, QSet<QString>(),
         "1|Tea|2|hot;4|Pie|-|-", nullptr},
        {"missing row without the required column", "2", {{"qty", 1}}, QSet<QString>(), "1|Tea|2|hot",
         "NOT NULL constraint failed: strict.name"},
        {"update breaking a check", "1", {{"qty", -1}}, QSet<QString>(), "1|Tea|2|hot", "CHECK constraint failed"},
    };
    CloudRemoteChangeApplier applier(exec());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM strict"));
        exec().rawUpdate(QStringLiteral("INSERT INTO strict(id, name, qty, note) VALUES('1', 'Tea', 2, 'hot')"));
        try {
            applier.apply(QStringLiteral("strict"), c.id, QStringLiteral("upsert"), c.data, c.keep);
            EXPECT_EQ(c.error, nullptr) << "no failure";
        } catch (const SqliteException& error) {
            ASSERT_NE(c.error, nullptr) << error.sqliteMessage().toStdString();
            EXPECT_TRUE(error.sqliteMessage().contains(QLatin1String(c.error))) << error.sqliteMessage().toStdString();
            EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
        }
        EXPECT_EQ(strictRows(), QLatin1String(c.rows));
    }
}

// A table whose `id` is no key: an existing id is updated (every row of
// it), a new one inserted once.
TEST_F(CloudRemoteChangeApplierTest, TablesWithoutAKeyOnIdAreUpdatedOrInserted) {
    exec().rawUpdate(QStringLiteral("INSERT INTO loose(id, title) VALUES('a', 'old'), ('a', 'twin'), ('b', 'bee')"));
    CloudRemoteChangeApplier applier(exec());
    applier.apply(QStringLiteral("loose"), "a", QStringLiteral("upsert"), {{"title", "new"}});
    applier.apply(QStringLiteral("loose"), "c", QStringLiteral("upsert"), {{"title", "sea"}});
    applier.apply(QStringLiteral("loose"), "c", QStringLiteral("upsert"), {{"title", "sea2"}});
    EXPECT_EQ(rows(QStringLiteral("SELECT id, title FROM loose ORDER BY id, rowid")),
              QStringLiteral("a|new;a|new;b|bee;c|sea2"));
}

// A page is one transaction with no savepoint per change: a failing change
// has written nothing, those around it stay. On a table with triggers the
// change runs under a savepoint, so a trigger's write before the failure
// goes too.
TEST_F(CloudRemoteChangeApplierTest, AFailingChangeInsideAPageWritesNothing) {
    CloudRemoteChangeApplier applier(exec());
    QStringList failures;
    const auto applyOne = [&](const char* table, const char* id, const Json& data) {
        try {
            applier.apply(QLatin1String(table), id, QStringLiteral("upsert"), data);
        } catch (const SqliteException& error) {
            failures.append(error.sqliteMessage());
        }
    };
    withTransaction(exec(), [&] {
        applyOne("strict", "a", {{"name", "first"}});
        applyOne("strict", "b", {{"qty", 1}});
        applyOne("audited", "x", {{"name", "fine"}});
        applyOne("audited", "y", {{"name", "bad"}});
        applyOne("strict", "c", {{"name", "last"}, {"qty", 3}});
    });
    EXPECT_EQ(failures.size(), 2) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(strictRows(), QStringLiteral("a|first|-|-;c|last|3|-"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, name FROM audited ORDER BY id")), QStringLiteral("x|fine"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM audit ORDER BY id")), QStringLiteral("x"));
}

}  // namespace
