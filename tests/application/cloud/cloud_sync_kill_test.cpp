#include "application/cloud/cloud_sync_state_store.h"
#include "application/db/db_file_name_claim.h"
#include "application/storage/private_temporary_folder.h"
#include "cloud_structure_change_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "support/scoped_tmpdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

using Json = nlohmann::ordered_json;

// A device killed (SIGKILL, in a process of its own: tests/kill) before each
// commit of a sync pass that rebuilds its database from the cloud's dump,
// then started again on what the kill left. Every kill leaves the device
// wholly before the rebuild (old structure, old cursor, its edits waiting)
// or wholly after it (new structure with the cursor, write block and state
// of the rebuild), and the started device gets to the cloud's state without
// losing an edit or taking a change twice.
class CloudSyncKillTest : public CloudStructureChangeTest {
protected:
    // The device and this test share a temporary folder of the test's own,
    // so that what a killed device leaves there is seen.
    void SetUp() override {
        tmp.emplace(dir().filePath(QStringLiteral("tmp")));
        CloudStructureChangeTest::SetUp();
    }
    void TearDown() override {
        CloudStructureChangeTest::TearDown();
        tmp.reset();
    }
    // The staged dump rows in the private working folder.
    static QStringList stagedDumps() {
        return QDir(PrivateTemporaryFolder::location())
            .entryList({QStringLiteral("bq_dump*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // What one run of the device did.
    struct Run {
        bool killed = false;
        int exitCode = -1;
        int commits = -1;  // the commits of a run that was not killed
        QString output;
    };
    // The device's state as a started program reads it from its file.
    struct DeviceState {
        QString schemaVersion;
        QString lastSeq;
        QString writeBlocked;
        QString syncState;
        QString syncReason;
        qint64 unsent = -1;
        QMap<QString, QString> titles;  // orders: id -> title
        bool hasNote = false;           // the old structure's column
    };

    // Keeps the prepared file and the cloud as they stand: every run starts
    // from them.
    void keepPrepared() {
        service->dispose();
        runToEnd(service->settled());
        service.reset();
        prepared = server->model();
    }
    // A copy of the prepared file (with its log), as the device's file.
    QString deviceFile(const QString& name) {
        const QString path = dir().filePath(name + QStringLiteral(".bq"));
        EXPECT_TRUE(QFile::copy(dbPath(), path));
        if (QFile::exists(dbPath() + QStringLiteral("-wal"))) {
            EXPECT_TRUE(QFile::copy(dbPath() + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
        }
        return path;
    }

    // Runs the device on `path` against the cloud as prepared, killed
    // before its commit number `killBefore` (0: never), or at the first
    // write into the copy a Resolve keeps.
    Run runDevice(const QString& path, int killBefore, bool resolve, bool killAtCopy = false,
                  const QStringList& options = {}) {
        server->model() = prepared;
        QStringList args{path, dir().path(), QString::number(killBefore)};
        if (resolve) args << QStringLiteral("--resolve");
        if (killAtCopy) args << QStringLiteral("--kill-at-copy");
        args << options;
        for (const QString& key : prefs.keys()) {
            if (const auto value = prefs.getString(key)) args << QStringLiteral("--pref") << key + QLatin1Char('=') + *value;
        }
        args << QStringLiteral("--credential")
             << CredentialStore::kCloudApiKey + QLatin1Char('=') + QLatin1String(FakeCloudServer::kApiKey);
        args << QStringLiteral("--credential") << CredentialStore::kCloudPass + QLatin1Char('=') + QLatin1String(kPassword);
        QProcess device;
        device.setProcessChannelMode(QProcess::MergedChannels);
        QEventLoop loop;
        QObject::connect(&device, &QProcess::finished, &loop, &QEventLoop::quit);
        // Only a hung device meets this; it fails the run rather than the suite.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
            ADD_FAILURE() << "the device did not end";
            device.kill();
        });
        device.start(QCoreApplication::applicationDirPath() + QStringLiteral("/cloud_sync_kill"), args);
        Run run;
        if (!device.waitForStarted()) {
            ADD_FAILURE() << "cannot start the device: " << device.errorString().toStdString();
            return run;
        }
        // The server answers from this thread, so the wait is an event loop.
        guard.start(std::chrono::minutes(10));
        if (device.state() != QProcess::NotRunning) loop.exec();
        device.waitForFinished();
        run.output = QString::fromUtf8(device.readAll());
        run.killed = device.exitStatus() == QProcess::CrashExit;
        run.exitCode = device.exitCode();
        const qsizetype at = run.output.lastIndexOf(QStringLiteral("COMMITS "));
        if (at >= 0) run.commits = run.output.mid(at + 8).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
        return run;
    }

    static DeviceState readState(DbExecutor& db) {
        DeviceState state;
        for (const SqlRow& row : db.rawQuery(QStringLiteral("SELECT key, value FROM app_meta"))) {
            const QString key = row.at(0).toText();
            const QString value = row.at(1).toText();
            if (key == QLatin1String("schema_version")) state.schemaVersion = value;
            if (key == QLatin1String("cloud_last_seq")) state.lastSeq = value;
            if (key == QLatin1String("cloud_write_blocked")) state.writeBlocked = value;
            if (key == QLatin1String("cloud_sync_state")) state.syncState = value;
            if (key == QLatin1String("cloud_sync_reason")) state.syncReason = value;
        }
        state.unsent = db.rawQuery(QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0"))
                           .front()
                           .at(0)
                           .toInteger()
                           .value_or(-1);
        for (const SqlRow& row : db.rawQuery(QStringLiteral("SELECT id, title FROM orders")))
            state.titles.insert(row.at(0).toText(), row.at(1).toText());
        for (const SqlRow& row : db.rawQuery(QStringLiteral("PRAGMA table_info(orders)")))
            if (row.value(QStringLiteral("name")).toText() == QLatin1String("note")) state.hasNote = true;
        return state;
    }
    static DeviceState readState(const QString& path) {
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        DeviceState state;
        {
            Sqlite3Executor exec(*db);
            state = readState(exec);
        }
        db->dispose();
        return state;
    }

    // The device started again on `path`, with the settings it had.
    std::unique_ptr<CloudSyncService> restart(SqliteDb& db, const QString& path) {
        return std::make_unique<CloudSyncService>(Sqlite3Executor(db), path, serviceOptions());
    }
    static void syncOnce(CloudSyncService& device) {
        const auto outcome = runToEnd(device.sync());
        EXPECT_FALSE(outcome.error);
    }

    // Kills the device before each of the commits its pass makes, checking
    // each time what the kill left with `check` (given the state and whether
    // it is the rebuilt one) and then the started device with `finish`.
    void killAtEveryCommit(bool resolve, const std::function<void(const DeviceState&, bool rebuilt)>& check,
                           const std::function<void(const QString& path, bool rebuilt)>& finish) {
        const QString whole = deviceFile(QStringLiteral("whole"));
        const Run full = runDevice(whole, 0, resolve);
        ASSERT_FALSE(full.killed) << full.output.toStdString();
        ASSERT_EQ(full.exitCode, 0) << full.output.toStdString();
        ASSERT_GT(full.commits, 1) << full.output.toStdString();
        rebuilt = readState(whole);
        ASSERT_EQ(rebuilt.schemaVersion, QStringLiteral("2")) << full.output.toStdString();
        ASSERT_EQ(rebuilt.lastSeq, QString::number(server->model().database(QStringLiteral("shop"))->serverSeq));
        int before = 0;
        int after = 0;
        for (int commit = 1; commit <= full.commits; ++commit) {
            SCOPED_TRACE(commit);
            const QString path = deviceFile(QStringLiteral("killed-%1").arg(commit));
            const Run run = runDevice(path, commit, resolve);
            ASSERT_TRUE(run.killed) << run.output.toStdString();
            const DeviceState left = readState(path);
            const bool isRebuilt = left.schemaVersion == QLatin1String("2");
            (isRebuilt ? after : before)++;
            check(left, isRebuilt);
            const bool leftStaging = !stagedDumps().isEmpty();
            finish(path, isRebuilt);
            // A device started before the rebuild downloads the dump again:
            // that staging sweeps what the killed one left.
            if (!isRebuilt) {
                stagingSwept += leftStaging ? 1 : 0;
                EXPECT_EQ(stagedDumps(), QStringList());
            }
        }
        // Some kill fell while the dump's rows were staged.
        EXPECT_GT(stagingSwept, 0);
        // Both sides were met: the kills fell before and after the rebuild.
        EXPECT_GT(before, 0);
        EXPECT_GT(after, 0);
    }

    std::optional<ScopedTmpDir> tmp;
    int stagingSwept = 0;
    FakeCloudModel prepared;
    DeviceState rebuilt;  // the state of a pass that was not killed
};

// An ordinary pass finds the cloud's structure moved on, nothing waiting
// here, and rebuilds from the dump, which holds another device's edit of
// "c". Whatever the kill left, the started device's next edit of "c" goes
// to the cloud (an old cursor beside the rebuilt rows would send it as a
// conflict, and lose it).
TEST_F(CloudSyncKillTest, AKilledRebuildLeavesTheDeviceBeforeOrAfterIt) {
    write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
    write(QStringLiteral("c"), {{"id", "c"}, {"title", "Old"}});
    runSync();
    const QString oldSeq = meta("cloud_last_seq");
    dropNoteInTheCloud();
    server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), QStringLiteral("c"), QStringLiteral("upsert"),
                                Json{{"id", "c"}, {"title", "Theirs"}}, Json{"title"});
    keepPrepared();

    const auto check = [&](const DeviceState& left, bool isRebuilt) {
        EXPECT_EQ(left.unsent, 0);
        if (isRebuilt) {
            EXPECT_FALSE(left.hasNote);
            EXPECT_EQ(left.titles.value(QStringLiteral("c")), QStringLiteral("Theirs"));
            EXPECT_EQ(left.lastSeq, rebuilt.lastSeq);
            EXPECT_EQ(left.writeBlocked, rebuilt.writeBlocked);
            EXPECT_EQ(left.syncState, QStringLiteral("ok"));
            EXPECT_EQ(left.syncReason, QStringLiteral("schema_refreshed"));
        } else {
            EXPECT_TRUE(left.hasNote);
            EXPECT_EQ(left.titles.value(QStringLiteral("c")), QStringLiteral("Old"));
            EXPECT_EQ(left.lastSeq, oldSeq);
        }
    };
    const auto finish = [&](const QString& path, bool isRebuilt) {
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        {
            Sqlite3Executor exec(*db);
            SyncLogStore changes(exec);
            std::unique_ptr<CloudSyncService> device = restart(*db, path);
            const qsizetype asked = server->requestsTo(QStringLiteral("cloud/sync")).size();
            // A device behind the cloud takes the rebuild first; the edit
            // is then the user's next one, not one made beside the cloud's.
            if (!isRebuilt) syncOnce(*device);
            writeRecord(exec, changes, QStringLiteral("c"), {{"title", "Mine"}});
            syncOnce(*device);
            syncOnce(*device);
            const DeviceState done = readState(exec);
            EXPECT_EQ(done.schemaVersion, QStringLiteral("2"));
            EXPECT_EQ(done.syncState, QStringLiteral("ok"));
            EXPECT_EQ(done.unsent, 0);
            EXPECT_EQ(done.titles.value(QStringLiteral("c")), QStringLiteral("Mine"));
            EXPECT_EQ(serverRow(QStringLiteral("c"))["title"], "Mine");
            EXPECT_EQ(done.lastSeq, QString::number(cloudDb().serverSeq));
            // A rebuilt device asks for what came after the rebuild, so
            // that nothing the dump held is taken twice.
            if (isRebuilt) {
                EXPECT_EQ(syncBody(asked)["last_seq"], rebuilt.lastSeq.toLongLong());
            }
            device->dispose();
            runToEnd(device->settled());
        }
        db->dispose();
    };
    killAtEveryCommit(false, check, finish);
}

// Resolve of a device blocked by the structure change, with an edit of "a"
// that fits the new structure and one of "b" (a note) that does not. A
// kill before the rebuild keeps "b" waiting and the device blocked; after
// it, "b" is given up (into the named copy) with the rebuild, and the
// cursor and state are the rebuild's.
TEST_F(CloudSyncKillTest, AKilledResolveLeavesTheDeviceBeforeOrAfterTheRebuild) {
    ASSERT_NO_FATAL_FAILURE(blockWithAnEditThatNoLongerFits());
    const QString oldSeq = meta("cloud_last_seq");
    keepPrepared();

    const auto check = [&](const DeviceState& left, bool isRebuilt) {
        if (isRebuilt) {
            EXPECT_FALSE(left.hasNote);
            EXPECT_EQ(left.unsent, 0);
            EXPECT_FALSE(left.titles.contains(QStringLiteral("b")));
            EXPECT_EQ(left.lastSeq, rebuilt.lastSeq);
            EXPECT_EQ(left.writeBlocked, QStringLiteral("0"));
            EXPECT_EQ(left.syncReason, QStringLiteral("schema_refreshed"));
        } else {
            EXPECT_TRUE(left.hasNote);
            EXPECT_TRUE(left.titles.contains(QStringLiteral("b")));
            EXPECT_GE(left.unsent, 1);
            EXPECT_EQ(left.lastSeq, oldSeq);
            EXPECT_EQ(left.writeBlocked, QStringLiteral("1"));
        }
    };
    const auto finish = [&](const QString& path, bool) {
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        {
            Sqlite3Executor exec(*db);
            SyncLogStore changes(exec);
            std::unique_ptr<CloudSyncService> device = restart(*db, path);
            if (device->isBlockedBySchemaChange()) device->requestSchemaChangeResolution();
            syncOnce(*device);
            syncOnce(*device);
            EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Mine");
            // The edit that did not fit lives on in a copy the device names.
            EXPECT_FALSE(device->localCopies().isEmpty());
            writeRecord(exec, changes, QStringLiteral("a"), {{"title", "Mine again"}});
            syncOnce(*device);
            const DeviceState done = readState(exec);
            EXPECT_EQ(done.schemaVersion, QStringLiteral("2"));
            EXPECT_EQ(done.syncState, QStringLiteral("ok"));
            EXPECT_EQ(done.unsent, 0);
            EXPECT_EQ(serverRow(QStringLiteral("a"))["title"], "Mine again");
            EXPECT_EQ(done.lastSeq, QString::number(cloudDb().serverSeq));
            device->dispose();
            runToEnd(device->settled());
        }
        db->dispose();
    };
    killAtEveryCommit(true, check, finish);
}

// A Resolve killed after it named the copy it keeps and before the copy was
// written, then the catalogue's start in the folder and the device started
// again: every copy the device names is whole, and every copy in the folder
// is named; the unfinished one is gone.
TEST_F(CloudSyncKillTest, AResolveKilledWhileWritingItsCopyLeavesNoUnfinishedCopyNamed) {
    ASSERT_NO_FATAL_FAILURE(blockWithAnEditThatNoLongerFits());
    keepPrepared();
    const QString path = deviceFile(QStringLiteral("killed-copy"));
    const Run run = runDevice(path, 0, true, true);
    ASSERT_TRUE(run.killed) << run.output.toStdString();

    DbFileNameClaim::sweep(dir().path());
    std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
    {
        Sqlite3Executor exec(*db);
        std::unique_ptr<CloudSyncService> device = restart(*db, path);
        if (device->isBlockedBySchemaChange()) device->requestSchemaChangeResolution();
        syncOnce(*device);
        syncOnce(*device);
        const QStringList named =
            CloudSyncStateStore(exec).readList(QLatin1String(CloudSyncStateStore::kLocalCopiesKey));
        EXPECT_FALSE(named.isEmpty());
        for (const QString& copy : named) {
            const QFileInfo file(copy);
            EXPECT_TRUE(file.isFile() && file.size() > 0) << copy.toStdString();
        }
        for (const QString& name : QDir(dir().path()).entryList({QStringLiteral("killed-copy-local-copy-*")},
                                                                QDir::Files | QDir::Hidden)) {
            if (name.endsWith(QStringLiteral("-wal")) || name.endsWith(QStringLiteral("-shm"))) continue;
            EXPECT_TRUE(named.contains(dir().filePath(name))) << name.toStdString();
        }
        EXPECT_EQ(device->localCopies(), named);
        device->dispose();
        runToEnd(device->settled());
    }
    db->dispose();
}

// The device is stopped at its commits beside the connection's own check
// of each commit, not in its place: a structure change of the linked file
// that the session's policy refuses is refused on the device too, and is
// counted as no commit.
TEST_F(CloudSyncKillTest, TheDevicesCommitsAreStillCheckedByTheConnection) {
    write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
    runSync();
    keepPrepared();
    const auto tableOfOrders = [](const QString& path) {
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        QString name;
        {
            Sqlite3Executor exec(*db);
            name = exec.rawQuery(QStringLiteral("SELECT table_name FROM meta_entity WHERE entity_key = 'orders'"))
                       .front()
                       .at(0)
                       .toText();
        }
        db->dispose();
        return name;
    };
    const Run plain = runDevice(deviceFile(QStringLiteral("plain")), 0, false);
    ASSERT_EQ(plain.exitCode, 0) << plain.output.toStdString();

    const QString path = deviceFile(QStringLiteral("guarded"));
    const Run run = runDevice(path, 0, false, false,
                              {QStringLiteral("--refused-structure-write"),
                               QStringLiteral("UPDATE meta_entity SET table_name = 'renamed' WHERE entity_key = 'orders'")});
    ASSERT_FALSE(run.killed) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("STRUCTURE REFUSED"))) << run.output.toStdString();
    EXPECT_EQ(tableOfOrders(path), QStringLiteral("orders"));
    EXPECT_EQ(run.commits, plain.commits) << run.output.toStdString();
}

}  // namespace
