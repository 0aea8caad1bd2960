#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_sync_pass.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/storage/private_temporary_folder.h"
#include "cloud_sync_pass_fixture.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

// A rebuild from the cloud's dump: what Resolve gives up waits for it, it
// works over foreign keys, commits the cursor, write block and state with
// itself, and keeps one safety snapshot per database at most.
class CloudSyncRebuildTest : public CloudSyncPassTest {
protected:
    // The cloud's structure: app_meta with the version, and `tables`.
    void cloudStructure(int version, Json tables) {
        tables.insert(tables.begin(), Json{{"name", "app_meta"},
                                           {"columns",
                                            {{{"name", "key"}, {"type", "text"}, {"pk", true}},
                                             {{"name", "value"}, {"type", "text"}}}}});
        cloudDb().schemaVersion = version;
        cloudDb().schema = {{"tables", tables}};
        cloudDb().meta = {{"app_meta", {{{"key", "schema_version"}, {"value", std::to_string(version)}}}}};
    }
    static Json ordersTable(bool withNote) {
        Json columns = {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                        {{"name", "title"}, {"type", "text"}},
                        {{"name", "qty"}, {"type", "integer"}}};
        if (withNote) columns.push_back({{"name", "note"}, {"type", "text"}});
        return {{"name", "orders"}, {"columns", columns}};
    }
    // The cloud drops the column `note` and moves to structure version 2.
    void dropNoteInTheCloud() { cloudStructure(2, Json::array({ordersTable(false)})); }
    // The device blocked by the structure change with two waiting edits:
    // `a` fits the new structure, `b` (a note) does not.
    void blockWithAnEditThatNoLongerFits() {
        write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
        runSync();
        dropNoteInTheCloud();
        write(QStringLiteral("a"), {{"title", "Mine"}});
        runSync();
        ASSERT_TRUE(service->isBlockedBySchemaChange());
        // Made for the old structure while the pass ran, so never sent.
        write(QStringLiteral("b"), {{"id", "b"}, {"note", "only here"}});
    }
    qint64 unsentOf(const QString& id) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0 AND record_id = ?"), {id})
            .toInteger()
            .value_or(-1);
    }
    QStringList listed(const char* key) { return CloudSyncStateStore(exec()).readList(QLatin1String(key)); }
    // Runs `fault` on the rebuild's download, the second "cloud/dump" a
    // Resolve asks for (the first reads the new structure).
    void onRebuildDownload(std::function<void()> fault) {
        auto dumps = std::make_shared<int>(0);
        server->setRequestObserver([dumps, fault = std::move(fault)](const FakeCloudRequest& request) {
            if (request.path == QLatin1String("cloud/dump") && ++*dumps == 2) fault();
        });
    }
};

// Every way the rebuild's download can fail during Resolve leaves the edit
// that no longer fits unsent, the device blocked with Resolve on offer and
// the copy named; an ordinary pass then rebuilds nothing, and Resolve once
// the cloud answers gives the edit up only with the rebuild.
TEST_F(CloudSyncRebuildTest, ResolveGivesNothingUpUntilTheRebuildCommits) {
    enum class Fault { unavailable, notJson, connectionLost, cancelled, closed };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"503", Fault::unavailable},
        {"not JSON", Fault::notJson},
        {"connection lost", Fault::connectionLost},
        {"pass cancelled", Fault::cancelled},
        {"program closed", Fault::closed},
    };
    const auto fault = [this](Fault kind) {
        switch (kind) {
        case Fault::unavailable: server->setFault(QStringLiteral("cloud/dump"), FakeCloudFault::answer(503, "busy")); break;
        case Fault::notJson:
            server->setFault(QStringLiteral("cloud/dump"), FakeCloudFault::of(FakeCloudFault::Kind::malformedJson));
            break;
        case Fault::connectionLost:
            server->setFault(QStringLiteral("cloud/dump"), FakeCloudFault::of(FakeCloudFault::Kind::dropConnection));
            break;
        case Fault::cancelled: service->cancelSync(); break;
        case Fault::closed: service->dispose(); break;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blockWithAnEditThatNoLongerFits();
        onRebuildDownload([&fault, &c] { fault(c.fault); });
        service->requestSchemaChangeResolution();
        runToEnd(service->sync());
        server->setRequestObserver({});
        if (c.fault == Fault::closed) {
            runToEnd(service->settled());
            service = makeService();
        }
        EXPECT_EQ(unsentOf(QStringLiteral("b")), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT note FROM orders WHERE id = 'b'")).toText(), QStringLiteral("only here"));
        EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
        EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
        const QStringList copies = service->localCopies();
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(copies.front()));

        // An ordinary pass finds the edit waiting and rebuilds nothing.
        runSync();
        EXPECT_EQ(unsentOf(QStringLiteral("b")), 1);
        EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
        EXPECT_TRUE(service->isBlockedBySchemaChange());
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("maintenance"));

        // Resolve again, the cloud answering: the edit goes with the rebuild.
        service->requestSchemaChangeResolution();
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->schemaRefreshed()) << result->reply.dump();
        ASSERT_TRUE(service->lastSchemaChangeResolution());
        EXPECT_EQ(service->lastSchemaChangeResolution()->keptInCopy, 1);
        EXPECT_EQ(unsentCount(), 0);
        EXPECT_EQ(meta("schema_version"), QStringLiteral("2"));
        EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Mine");
        // Both copies stay named (the last one too) until dismissed, also
        // for a service made again.
        const QStringList kept = service->localCopies();
        ASSERT_EQ(kept.size(), 2);
        EXPECT_EQ(kept.front(), copies.front());
        service->dispose();
        service = makeService();
        EXPECT_EQ(service->localCopies(), kept);
        service->dismissLocalCopies();
        EXPECT_TRUE(service->localCopies().isEmpty());
        for (const QString& copy : kept) {
            EXPECT_TRUE(QFileInfo::exists(copy));
            QFile::remove(copy);
        }

        // The next case starts from the first structure again, on both sides.
        service->dispose();
        exec().rawUpdate(QStringLiteral("DROP TABLE IF EXISTS orders"));
        createRecordTables(exec());
        exec().rawUpdate(QStringLiteral("DELETE FROM sync_log"));
        setMeta("schema_version", QStringLiteral("1"));
        cloudStructure(1, Json::array({ordersTable(true)}));
        setMeta("cloud_last_seq", QString::number(cloudDb().serverSeq));
        service = makeService();
    }
}

// Record tables with a foreign key take a structure change: the parent is
// dropped and made again while its children point at it. The snapshot of
// the rebuild is gone afterwards.
TEST_F(CloudSyncRebuildTest, ARebuildWorksOverForeignKeys) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE customers(id TEXT PRIMARY KEY, name TEXT)"));
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE visits(id TEXT PRIMARY KEY, customer_id TEXT REFERENCES customers(id), at TEXT)"));
    exec().rawUpdate(QStringLiteral("INSERT INTO customers VALUES('c1', 'Ann')"));
    exec().rawUpdate(QStringLiteral("INSERT INTO visits VALUES('v1', 'c1', 'today')"));
    runSync();
    Json tables = Json::array();
    tables.push_back({{"name", "customers"},
                      {"columns", {{{"name", "id"}, {"type", "text"}, {"pk", true}}, {{"name", "name"}, {"type", "text"}}}}});
    tables.push_back({{"name", "visits"},
                      {"columns",
                       {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                        {{"name", "customer_id"}, {"type", "text"}},
                        {{"name", "at"}, {"type", "text"}}}}});
    cloudStructure(2, tables);
    server->model().applyChange(cloudDb(), 7, QStringLiteral("customers"), QStringLiteral("c1"),
                                QStringLiteral("upsert"), Json{{"id", "c1"}, {"name", "Ann"}}, Json{"id", "name"});
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->schemaRefreshed()) << result->reply.dump() << meta("cloud_sync_detail").toStdString();
    EXPECT_EQ(meta("schema_version"), QStringLiteral("2"));
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM customers WHERE id = 'c1'")).toText(), QStringLiteral("Ann"));
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")).toInteger(), 1);
    EXPECT_TRUE(listed(CloudSyncStateStore::kRebuildSnapshotsKey).isEmpty());
}

// Rebuilds that fail (the cloud's dump does not match its manifest) keep
// one snapshot of the database, not one more each time; the one that
// commits removes it.
TEST_F(CloudSyncRebuildTest, FailedRebuildsKeepOneSnapshot) {
    write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
    runSync();
    cloudStructure(2, Json::array({ordersTable(true)}));
    const Json broken = {{"ok", true},
                         {"schema", cloudDb().schema},
                         {"data", {{"orders", Json::array()}}},
                         {"manifest", {{"tables", {{{"name", "orders"}, {"row_count", 5}}}}}}};
    QStringList seen;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        server->setFault(QStringLiteral("cloud/dump"),
                         FakeCloudFault::answer(200, QByteArray::fromStdString(broken.dump()), "application/json"));
        runSync();
        EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
        const QStringList snapshots = listed(CloudSyncStateStore::kRebuildSnapshotsKey);
        ASSERT_EQ(snapshots.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(snapshots.front()));
        for (const QString& earlier : seen) EXPECT_FALSE(QFileInfo::exists(earlier)) << earlier.toStdString();
        seen.append(snapshots.front());
    }
    runSync();
    EXPECT_EQ(meta("schema_version"), QStringLiteral("2"));
    EXPECT_TRUE(listed(CloudSyncStateStore::kRebuildSnapshotsKey).isEmpty());
    for (const QString& earlier : seen) EXPECT_FALSE(QFileInfo::exists(earlier)) << earlier.toStdString();
}

// What a kill leaves at each commit of a Resolve that rebuilds: the file as
// it stands right after each commit (copied at SQLite's log hook, which runs
// once a commit is in the log) is opened by a new program. Each is before
// the rebuild or after it, whole: the rebuilt rows never go with the old
// cursor or a waiting edit; and from each, the device gets to the cloud's
// state without losing the edit.
TEST_F(CloudSyncRebuildTest, AKillAtAnyCommitLeavesTheDeviceBeforeOrAfterTheRebuild) {
    blockWithAnEditThatNoLongerFits();
    const QString states = dir().filePath(QStringLiteral("states"));
    QDir().mkpath(states);
    struct Copier {
        QString db;
        QString folder;
        int made = 0;
    } copier{dbPath(), states};
    sqlite3_wal_hook(
        dbHandle()->connection()->handle(),
        [](void* arg, sqlite3*, const char*, int) -> int {
            auto* c = static_cast<Copier*>(arg);
            const QString to = c->folder + QStringLiteral("/%1.bq").arg(++c->made, 3, 10, QLatin1Char('0'));
            QFile::copy(c->db, to);
            QFile::copy(c->db + QStringLiteral("-wal"), to + QStringLiteral("-wal"));
            return SQLITE_OK;
        },
        &copier);
    service->requestSchemaChangeResolution();
    const auto result = runSync();
    sqlite3_wal_hook(dbHandle()->connection()->handle(), nullptr, nullptr);
    ASSERT_TRUE(result && result->schemaRefreshed());
    ASSERT_GT(copier.made, 2);
    const QString rebuiltSeq = meta("cloud_last_seq");
    int before = 0;
    int after = 0;
    for (int n = 1; n <= copier.made; ++n) {
        SCOPED_TRACE(n);
        const QString path = states + QStringLiteral("/%1.bq").arg(n, 3, 10, QLatin1Char('0'));
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        Sqlite3Executor stateExec(*db);
        const auto value = [&](const char* key) {
            const SqlRows rows = stateExec.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"),
                                                    {QString::fromLatin1(key)});
            return rows.empty() ? QString() : rows.front().at(0).toText();
        };
        const qint64 waiting =
            stateExec.rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0 AND record_id = 'b'"))
                .front()
                .at(0)
                .toInteger()
                .value_or(-1);
        if (value("schema_version") == QLatin1String("2")) {
            ++after;
            EXPECT_EQ(waiting, 0);
            EXPECT_EQ(value("cloud_last_seq"), rebuiltSeq);
            EXPECT_EQ(value("cloud_write_blocked"), QStringLiteral("0"));
            EXPECT_EQ(value("cloud_sync_reason"), QStringLiteral("schema_refreshed"));
        } else {
            ++before;
            EXPECT_EQ(waiting, 1);
            EXPECT_EQ(value("cloud_write_blocked"), QStringLiteral("1"));
        }
        // The restarted program: Resolve when blocked, then a pass.
        CloudSyncService::Options options;
        options.prefs = &prefs;
        options.credentials = &credentials;
        options.logFolder = dir().path();
        options.clock = [this] { return now; };
        options.limits = shortLimits();
        {
            CloudSyncService restarted(Sqlite3Executor(*db), path, std::move(options));
            if (restarted.isBlockedBySchemaChange()) restarted.requestSchemaChangeResolution();
            runToEnd(restarted.sync());
            runToEnd(restarted.sync());
            EXPECT_EQ(value("schema_version"), QStringLiteral("2"));
            EXPECT_EQ(value("cloud_sync_state"), QStringLiteral("ok")) << value("cloud_sync_detail").toStdString();
            EXPECT_EQ(stateExec.rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0"))
                          .front()
                          .at(0)
                          .toInteger(),
                      0);
            EXPECT_EQ(stateExec.rawQuery(QStringLiteral("SELECT title FROM orders WHERE id = 'a'")).front().at(0).toText(),
                      QStringLiteral("Mine"));
            // The edit that did not fit lives on in a named copy.
            const QStringList copies = restarted.localCopies();
            EXPECT_FALSE(copies.isEmpty());
            restarted.dispose();
            runToEnd(restarted.settled());
        }
        db->dispose();
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

}  // namespace
