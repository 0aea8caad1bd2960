#include "application/cloud/account_plan_service.h"
#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_sync_pass.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/storage/private_temporary_folder.h"
#include "cloud_structure_change_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "support/cloud/fake_cloud_database_routes.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Json = nlohmann::ordered_json;

// A rebuild from the cloud's dump: what Resolve gives up waits for it, it
// works over foreign keys, commits the cursor, write block and state with
// itself, and keeps one safety snapshot per database at most.
class CloudSyncRebuildTest : public CloudStructureChangeTest {
protected:
    // The list of record tables, as the cloud's structure carries it.
    static Json entityTable() {
        return {{"name", "meta_entity"},
                {"columns",
                 {{{"name", "entity_key"}, {"type", "text"}, {"pk", true}}, {{"name", "table_name"}, {"type", "text"}}}}};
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

// The cloud's rows still carry a column its new structure dropped, or lack
// one it added: each row is applied by the columns the structure has, the
// dropped column is named in the log, and a row the new structure refuses
// (a NOT NULL column it lacks) is held like any refused row while the rest
// of the rebuild commits. Once another client completes that row, it goes in.
TEST_F(CloudSyncRebuildTest, RowsApplyByTheColumnsOfTheNewStructure) {
    struct Case {
        const char* name;
        Json extra;         // a column the new structure adds, or null
        bool noteDropped;   // whether the new structure drops `note`
        bool heldUntilFilled;
        const char* expected;  // title|qty|note of `a` after the rebuild
    };
    const Case cases[] = {
        {"column dropped", Json(), true, false, "Tea|2|"},
        {"column added", Json{{"name", "due"}, {"type", "text"}}, false, false, "Tea|2|kept"},
        {"column dropped and one added", Json{{"name", "due"}, {"type", "text"}}, true, false, "Tea|2|"},
        {"NOT NULL column added", Json{{"name", "due"}, {"type", "text"}, {"nullable", false}}, false, true,
         "<none>"},
    };
    setLogging(true);
    int version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype logStart = logLines().size();
        write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}, {"qty", 2}, {"note", "kept"}});
        write(QStringLiteral("b"), {{"id", "b"}, {"title", "Cake"}, {"qty", 1}});
        runSync();
        ASSERT_EQ(serverRow(QStringLiteral("a"))["note"], "kept");
        // The cloud's own change of `b` after the structure change names
        // only the new structure's columns.
        Json orders = ordersTable(!c.noteDropped);
        if (!c.extra.is_null()) orders["columns"].push_back(c.extra);
        cloudStructure(++version, Json::array({entityTable(), orders}));
        cloudDb().meta["meta_entity"] = Json::array({{{"entity_key", "orders"}, {"table_name", "orders"}}});
        if (!c.extra.is_null())
            server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), QStringLiteral("b"),
                                        QStringLiteral("upsert"), Json{{"id", "b"}, {"due", "soon"}},
                                        Json{"id", "due"});
        const auto result = runSync();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->schemaRefreshed()) << result->reply.dump() << meta("cloud_sync_detail").toStdString();
        EXPECT_EQ(meta("schema_version"), QString::number(version));
        EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM orders WHERE id = 'b'")).toText(), QStringLiteral("Cake"));
        runToEnd(service->debugLog(QStringLiteral("rebuilt")));
        const QStringList ignoredLines =
            logLines().mid(logStart).filter(QStringLiteral("ignored table=orders columns=note"));
        EXPECT_EQ(ignoredLines.isEmpty(), !c.noteDropped) << logLines().join(QLatin1Char('\n')).toStdString();
        const QString a = exec().rawQuery(QStringLiteral("SELECT title, qty FROM orders WHERE id = 'a'")).empty()
                              ? QStringLiteral("<none>")
                              : scalar(QStringLiteral("SELECT title FROM orders WHERE id = 'a'")).toText() +
                                    QLatin1Char('|') +
                                    scalar(QStringLiteral("SELECT qty FROM orders WHERE id = 'a'")).toText() +
                                    QLatin1Char('|') +
                                    (c.noteDropped ? QString()
                                                   : scalar(QStringLiteral("SELECT note FROM orders WHERE id = 'a'"))
                                                         .toText());
        EXPECT_EQ(a, QLatin1String(c.expected));
        if (c.heldUntilFilled) {
            // Held and named, the device not blocked.
            EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
            EXPECT_TRUE(meta("cloud_sync_detail").contains(QStringLiteral("orders")))
                << meta("cloud_sync_detail").toStdString();
            EXPECT_TRUE(meta("cloud_sync_detail").contains(QStringLiteral("NOT NULL")))
                << meta("cloud_sync_detail").toStdString();
            EXPECT_TRUE(CloudFailedChanges(service->syncState()).any());
            // Another client completes the record.
            server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), QStringLiteral("a"),
                                        QStringLiteral("upsert"), Json{{"id", "a"}, {"due", "today"}},
                                        Json{"id", "due"});
            runSync();
            EXPECT_EQ(scalar(QStringLiteral("SELECT due FROM orders WHERE id = 'a'")).toText(), QStringLiteral("today"));
            EXPECT_EQ(scalar(QStringLiteral("SELECT title FROM orders WHERE id = 'a'")).toText(), QStringLiteral("Tea"));
            EXPECT_FALSE(CloudFailedChanges(service->syncState()).any());
        }
        EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok")) << meta("cloud_sync_detail").toStdString();
        if (!c.extra.is_null()) {
            EXPECT_EQ(scalar(QStringLiteral("SELECT due FROM orders WHERE id = 'b'")).toText(), QStringLiteral("soon"));
        }

        // The next case starts from the first structure again.
        exec().rawUpdate(QStringLiteral("DROP TABLE IF EXISTS orders"));
        createRecordTables(exec());
        cloudDb().rows.clear();
        cloudStructure(++version, Json::array({ordersTable(true)}));
        setMeta("schema_version", QString::number(version));
        setMeta("cloud_last_seq", QString::number(cloudDb().serverSeq));
    }
}

// The pass's dump is bounded by the account's storage, as a download from
// the catalogue is: past it the transfer stops and the structure change
// waits with that reason (writes blocked, nothing local given up); once the
// account's storage has grown, the rebuild commits.
TEST_F(CloudSyncRebuildTest, TheDumpIsBoundedByTheAccountsStorage) {
    write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
    runSync();
    cloudStructure(2, Json::array({ordersTable(true)}));
    // The dump with a member nobody reads that takes 70 MB.
    QByteArray body = QByteArray::fromStdString(FakeCloudDatabaseRoutes::dumpOf(cloudDb()).dump());
    const QByteArray piece = '"' + QByteArray(1024 * 1024, 'x') + '"';
    QByteArray junk = "\"junk\":[";
    for (int i = 0; i < 70; ++i) junk += (i ? "," : "") + piece;
    body.insert(1, junk + "],");
    const auto storage = [this](qint64 bytes) {
        server->model().account(QLatin1String(kEmail))->storageLimitBytes = bytes;
        const auto plan = runToEnd(AccountPlanService(prefs, credentials).load(true));
        ASSERT_FALSE(plan.error);
        ASSERT_EQ(plan.value->storageLimit.value_or(-1), bytes);
    };

    storage(1024);
    server->setFault(QStringLiteral("cloud/dump"), FakeCloudFault::answer(200, body, "application/json"));
    runSync();
    EXPECT_EQ(meta("schema_version"), QStringLiteral("1"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("1"));
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("maintenance"));
    EXPECT_EQ(meta("cloud_sync_reason"), QStringLiteral("dump_too_large"));
    EXPECT_EQ(meta("cloud_sync_detail"),
              QStringLiteral("Cloud dump is larger than the account's storage allows (64 MB); the download was stopped"));
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Tea||"));

    storage(100 * 1024 * 1024);
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->schemaRefreshed()) << result->reply.dump();
    EXPECT_EQ(meta("schema_version"), QStringLiteral("2"));
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(row(QStringLiteral("a")), QStringLiteral("Tea||"));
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

// The tables a rebuild keeps may point into the record tables with a
// foreign key, and the cloud's rows may no longer hold what they point at.
// The rebuild runs with foreign keys off and checks them once its rows are
// in: a row that breaks one is taken out and held like any refused row,
// whole and named in the state, the rest commits and the device is not
// blocked.
TEST_F(CloudSyncRebuildTest, AForeignKeyTheDumpBreaksIsHeldLikeARefusedRow) {
    exec().rawUpdate(QStringLiteral(
        "CREATE TABLE record_views(id TEXT PRIMARY KEY, order_id TEXT REFERENCES orders(id), seen TEXT)"));
    write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
    write(QStringLiteral("gone"), {{"id", "gone"}, {"title", "Cake"}});
    runSync();
    exec().rawUpdate(QStringLiteral("INSERT INTO record_views VALUES('v1', 'a', 'today'), ('v2', 'gone', 'now')"));
    // Another client deletes the record, then the structure changes.
    server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), QStringLiteral("gone"),
                                QStringLiteral("delete"), Json());
    cloudStructure(2, Json::array({ordersTable(true)}));
    const auto result = runSync();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->schemaRefreshed()) << result->reply.dump() << meta("cloud_sync_detail").toStdString();
    EXPECT_EQ(meta("schema_version"), QStringLiteral("2"));
    EXPECT_EQ(meta("cloud_write_blocked"), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("gone")), QStringLiteral("<none>"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id) FROM record_views")).toText(), QStringLiteral("v1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check")).toInteger(), 0);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA foreign_keys")).toInteger(), 1);
    EXPECT_EQ(meta("cloud_sync_state"), QStringLiteral("error"));
    EXPECT_EQ(meta("cloud_sync_reason"), QLatin1String(CloudSyncPass::kKeptChangesReason));
    const QString detail = meta("cloud_sync_detail");
    EXPECT_TRUE(detail.contains(QStringLiteral("record_views")) && detail.contains(QStringLiteral("v2")) &&
                detail.contains(QStringLiteral("FOREIGN KEY constraint failed")))
        << detail.toStdString();
    // Held whole, with what it pointed at.
    const Json kept = CloudFailedChanges(service->syncState()).entries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["change"]["data"], (Json{{"id", "v2"}, {"order_id", "gone"}, {"seen", "now"}}));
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
        {
            CloudSyncService restarted(Sqlite3Executor(*db), path, serviceOptions());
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
