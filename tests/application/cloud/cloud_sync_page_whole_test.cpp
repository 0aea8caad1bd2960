#include "cloud_sync_pass_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "support/file_triggers.h"

#include <QFile>

namespace {

using Json = nlohmann::ordered_json;

// A page is written whole or not at all, and a rebuild starts only with its
// safety copy.
class CloudSyncPageWholeTest : public CloudSyncPassTest {};

// A trigger of this device that ends the whole transaction (RAISE(ROLLBACK))
// on the second of three received records: the page, its cursor and its
// kept changes are not committed piecemeal; once the trigger is mended the
// next pass brings all three.
TEST_F(CloudSyncPageWholeTest, AChangeThatEndsThePagesTransactionEndsThePageWhole) {
    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"trigger", "CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.title = 'boom' BEGIN "
                    "SELECT RAISE(ROLLBACK, 'refused here'); END"},
        {"conflict rollback", "CREATE UNIQUE INDEX refuse ON orders(note) WHERE note = 'dup'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = makePeer(QStringLiteral("other-") + QString::number(qintptr(&c)));
        const QString p = QLatin1String(c.name).left(1);
        other->write(p + QStringLiteral("1"), {{"title", "one"}, {"note", "dup"}});
        other->write(p + QStringLiteral("2"), {{"title", "boom"}, {"note", "dup"}});
        other->write(p + QStringLiteral("3"), {{"title", "three"}});
        other->sync();
        const QString cursor = meta("cloud_last_seq");
        if (QLatin1String(c.name) == QLatin1String("trigger")) {
            // The program never runs a file's triggers; this one stands for
            // any failure that ends the whole transaction.
            letFileTriggersRun(*exec().connection());
            exec().rawUpdate(QLatin1String(c.sql));
        } else {
            // ON CONFLICT ROLLBACK belongs to a column constraint: the table
            // is made again with one.
            exec().rawUpdate(QStringLiteral("DROP TABLE orders"));
            exec().rawUpdate(QStringLiteral("CREATE TABLE orders(id TEXT PRIMARY KEY, title TEXT, qty INTEGER, "
                                            "note TEXT UNIQUE ON CONFLICT ROLLBACK)"));
        }
        runSync();
        EXPECT_EQ(meta("cloud_last_seq"), cursor) << "the cursor stays before the page";
        EXPECT_NE(meta("cloud_sync_state"), QStringLiteral("ok"));
        EXPECT_EQ(row(p + QStringLiteral("3")), QStringLiteral("<none>")) << "nothing of the page stays";
        if (QLatin1String(c.name) == QLatin1String("trigger")) {
            exec().rawUpdate(QStringLiteral("DROP TRIGGER refuse"));
        } else {
            exec().rawUpdate(QStringLiteral("DROP TABLE orders"));
            exec().rawUpdate(QStringLiteral("CREATE TABLE orders(id TEXT PRIMARY KEY, title TEXT, qty INTEGER, note TEXT)"));
        }
        service->dispose();
        runToEnd(service->settled());
        service = makeService();
        runSync();
        EXPECT_EQ(row(p + QStringLiteral("1")), QStringLiteral("one||dup"));
        EXPECT_EQ(row(p + QStringLiteral("2")), QStringLiteral("boom||dup"));
        EXPECT_EQ(row(p + QStringLiteral("3")), QStringLiteral("three||"));
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
        EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
    }
}

// A structure change met with nothing unsent, while the safety copy cannot
// be made: the database is not rebuilt and says why; with the copy possible
// again the next pass rebuilds it.
TEST_F(CloudSyncPageWholeTest, ARebuildWithoutItsSafetyCopyDoesNotStart) {
    runSync();
    cloudDb().schemaVersion = 2;
    cloudDb().schema = {{"tables",
                         {{{"name", "orders"},
                           {"columns",
                            {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                             {{"name", "title"}, {"type", "text"}},
                             {{"name", "qty"}, {"type", "integer"}},
                             {{"name", "note"}, {"type", "text"}},
                             {{"name", "added"}, {"type", "text"}}}}}}}};
    server->injectChange(QStringLiteral("shop"), 7, QStringLiteral("orders"), QStringLiteral("z"),
                         QStringLiteral("upsert"), {{"id", "z"}, {"title", "From cloud"}});
    // The copy is read from the file by its path on a connection of its
    // own: with the file moved away it cannot be made, while this device's
    // open connection and the dump's download go on as before.
    const QString away = dbPath() + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(dbPath(), away));
    runSync();
    ASSERT_TRUE(QFile::rename(away, dbPath()));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("schema_refresh_snapshot_failed"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
    EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
    EXPECT_TRUE(exec().rawQuery(QStringLiteral("SELECT 1 FROM pragma_table_info('orders') WHERE name = 'added'")).empty());
    EXPECT_EQ(row(QStringLiteral("z")), QStringLiteral("<none>"));

    runSync();
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("schema_refreshed"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("z")), QStringLiteral("From cloud||"));
}

}  // namespace
