/*
 * Checks how the link between a local database file and its cloud database is stored, repaired and
 * copied. A link can sit in three places: the pending preference, written after an upload; the
 * file's own app_meta rows; and the catalogue entry, which mirrors the file. The first tests take
 * the pending preference alone, and the later ones drive a whole gate through loadCloudLinks,
 * updateCachedCloudLink and openDb and compare the three places. Tests that open a file through
 * the gate close its session before they read the file directly.
 */
#include "application/cloud/cloud_link_reader.h"
#include "application/db/db_path_utils.h"
#include "db_gate_cloud_fixture.h"

#include <QMutex>

#include <thread>

namespace db_gate_cloud_links_test {

using Json = nlohmann::ordered_json;

// A preference store safe to share between threads, as QSettings is.
class LockedPreferenceStore : public MemoryPreferenceStore {
public:
    // The mutex is not recursive, so the base method called under it must not come back into one
    // of these overrides on the same thread.
    bool contains(const QString& key) const override {
        QMutexLocker guard(&m_lock);
        return MemoryPreferenceStore::contains(key);
    }
    void remove(const QString& key) override {
        QMutexLocker guard(&m_lock);
        MemoryPreferenceStore::remove(key);
    }

protected:
    std::optional<QVariant> read(const QString& key) const override {
        QMutexLocker guard(&m_lock);
        return MemoryPreferenceStore::read(key);
    }
    // The lock covers this one write, not a read followed by a write. Two threads can still both
    // read the old value before either stores its own, so keeping such a change whole is left to
    // the code that uses the store.
    void write(const QString& key, const QVariant& value) override {
        QMutexLocker guard(&m_lock);
        MemoryPreferenceStore::write(key, value);
    }

private:
    // Mutable because the const readers lock it too.
    mutable QMutex m_lock;
};

// One stored JSON value and the fields expected from it. The defaults describe a link with nothing
// but a name, so a row spells out only what differs.
struct PendingJsonCase {
    const char* name;
    const char* json;
    std::optional<QString> dbName;  // none: the value is invalid
    std::optional<QString> uid = std::nullopt;
    std::optional<qint64> snapshot = std::nullopt;
    bool newInstance = false;
};

class PendingJsonTest : public ::testing::TestWithParam<PendingJsonCase> {};

TEST_P(PendingJsonTest, ReadsTheStoredFormOfAPublishResult) {
    const PendingJsonCase& c = GetParam();
    const std::optional<CloudSchemaPublishResult> read = CloudSchemaPublishResult::fromPendingJson(Json::parse(c.json));
    // Compares validity in both directions: a bad value that is accepted fails here just as a good
    // one that is refused does.
    ASSERT_EQ(read.has_value(), c.dbName.has_value()) << c.json;
    // An invalid value was expected and refused, so there are no fields to compare.
    if (!read) return;
    EXPECT_EQ(read->dbName, *c.dbName);
    EXPECT_EQ(read->cloudInstanceUid, c.uid);
    EXPECT_EQ(read->snapshotLogId, c.snapshot);
    EXPECT_EQ(read->newInstance, c.newInstance);
    // What is written reads back the same.
    const std::optional<CloudSchemaPublishResult> again = CloudSchemaPublishResult::fromPendingJson(read->toJson());
    // The two results are compared in their stored form, which covers whatever toJson writes and
    // not just the four fields above.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), read->toJson());
}

// The name is trimmed but the uid is kept as written: " db_1 " becomes "db_1" while " u1 " keeps
// its blanks. A null counts as absent. Zero is a valid snapshot, but -1 and 2.5 make the whole
// value invalid rather than just dropping that field. A new_instance of 1 is not the JSON value
// true and reads as false.
INSTANTIATE_TEST_SUITE_P(
    Values, PendingJsonTest,
    ::testing::Values(
        PendingJsonCase{"bareText", R"(" shop ")", QStringLiteral("shop")},
        PendingJsonCase{"blankText", R"("  ")", std::nullopt},
        PendingJsonCase{"whole",
                        R"({"db_name":" db_1 ","cloud_instance_uid":" u1 ","snapshot_log_id":12,"new_instance":true})",
                        QStringLiteral("db_1"), QStringLiteral(" u1 "), 12, true},
        PendingJsonCase{"nulls", R"({"db_name":"a","cloud_instance_uid":null,"snapshot_log_id":null})",
                        QStringLiteral("a")},
        PendingJsonCase{"zeroSnapshot", R"({"db_name":"a","snapshot_log_id":0,"new_instance":1})",
                        QStringLiteral("a"), std::nullopt, 0, false},
        PendingJsonCase{"negativeSnapshot", R"({"db_name":"a","snapshot_log_id":-1})", std::nullopt},
        PendingJsonCase{"fractionSnapshot", R"({"db_name":"a","snapshot_log_id":2.5})", std::nullopt},
        PendingJsonCase{"numberUid", R"({"db_name":"a","cloud_instance_uid":7})", std::nullopt},
        PendingJsonCase{"blankName", R"({"db_name":"  "})", std::nullopt},
        PendingJsonCase{"numberName", R"({"db_name":5})", std::nullopt},
        PendingJsonCase{"array", R"(["a"])", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Two files share one preference. Clearing the first leaves the preference in place for the
// second, and clearing the second removes it altogether instead of leaving an empty object behind.
TEST(PendingCloudLinksTest, FirstSaveCreatesThePreferenceAndTheLastClearRemovesIt) {
    MemoryPreferenceStore prefs;
    const PendingCloudLinks links(prefs);
    CloudSchemaPublishResult result;
    result.dbName = QStringLiteral("db_9");
    result.snapshotLogId = 4;
    links.save(QStringLiteral("/tmp/a.bq"), result);
    ASSERT_TRUE(prefs.contains(PendingCloudLinks::kPreferenceKey));
    // Stored under the path key; a trailing line feed names the same file.
    EXPECT_EQ(links.readName(QStringLiteral("/tmp/a.bq\n")), QStringLiteral("db_9"));
    // Another spelling of the same path: the "./" is resolved before the lookup, so the entry
    // saved under "/tmp/a.bq" is found.
    EXPECT_EQ(links.readPublication(QStringLiteral("/tmp/./a.bq"))->snapshotLogId, 4);
    links.save(QStringLiteral("/tmp/b.bq"), result);
    links.clear(QStringLiteral("/tmp/a.bq"));
    EXPECT_TRUE(prefs.contains(PendingCloudLinks::kPreferenceKey));
    EXPECT_FALSE(links.readName(QStringLiteral("/tmp/a.bq")));
    links.clear(QStringLiteral("/tmp/b.bq"));
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
}

TEST(PendingCloudLinksTest, ADamagedPreferenceCountsAsEmptyAndBadEntriesAreSkippedOneByOne) {
    MemoryPreferenceStore prefs;
    const PendingCloudLinks links(prefs);
    // Broken syntax, an array, a plain string and blanks: none of them is a JSON object, so there
    // are no entries to read, and load must not throw.
    for (const char* damaged : {"{not json", "[1,2]", "\"text\"", "  "}) {
        prefs.setString(PendingCloudLinks::kPreferenceKey, QString::fromUtf8(damaged));
        EXPECT_TRUE(links.load().isEmpty()) << damaged;
    }
    // The first entry is the bare-name form and valid. The second fails on its negative snapshot
    // and the third on its numeric uid, and neither may take the good one down with it.
    prefs.setString(PendingCloudLinks::kPreferenceKey,
                    QStringLiteral(R"({"/x/good.bq":"shop","/x/bad.bq":{"db_name":"b","snapshot_log_id":-1},)"
                                   R"("/x/odd.bq":{"db_name":"c","cloud_instance_uid":3}})"));
    const QMap<QString, CloudSchemaPublishResult> loaded = links.load();
    ASSERT_EQ(loaded.keys(), QStringList{QStringLiteral("/x/good.bq")});
    EXPECT_EQ(loaded.first().dbName, QStringLiteral("shop"));
    EXPECT_FALSE(loaded.first().newInstance);
}

// Saving a link reads the stored map, adds to it and writes it back. If two threads overlapped in
// that, the later write would drop the other's entry, and the final count would fall below 300.
TEST(PendingCloudLinksTest, ChangesStartedTogetherKeepEveryLink) {
    LockedPreferenceStore prefs;
    constexpr int kPerThread = 150;
    const auto saveMany = [&prefs](const QString& prefix) {
        // Each thread makes its own object, so what keeps the changes apart cannot be a member of
        // a single PendingCloudLinks.
        const PendingCloudLinks links(prefs);
        for (int i = 0; i < kPerThread; ++i) {
            CloudSchemaPublishResult result;
            result.dbName = prefix + QString::number(i);
            links.save(QStringLiteral("/p/%1%2.bq").arg(prefix).arg(i), result);
        }
    };
    std::thread first(saveMany, QStringLiteral("a"));
    std::thread second(saveMany, QStringLiteral("b"));
    first.join();
    second.join();
    // The two prefixes give 150 different paths each, so no save replaces another and 300 entries
    // must remain.
    EXPECT_EQ(PendingCloudLinks(prefs).load().size(), 2 * kPerThread);
}

}  // namespace db_gate_cloud_links_test

using db_gate_cloud_links_test::Json;

class DbGateCloudLinksTest : public DbGateCloudFixture {};

// Both the name and the uid come back without their surrounding blanks, unlike the pending form,
// which keeps the blanks of a uid.
TEST_F(DbGateCloudLinksTest, ReadersGiveTheTrimmedLinkOfAFileAndNothingForFilesThatDoNotOpen) {
    linkFile(dbFile, QStringLiteral(" shop "), QStringLiteral(" u-1 "));
    const DbGateMessages messages;
    const CloudLinkReader::Identity identity = CloudLinkReader::readIdentity(dbFile, messages);
    EXPECT_EQ(identity.name, QStringLiteral("shop"));
    EXPECT_EQ(identity.instanceUid, QStringLiteral("u-1"));
    EXPECT_EQ(CloudLinkReader::readPendingCount(dbFile, messages), 2);

    // A valid database without an app_meta table: it opens, but the lookup of the link has nothing
    // to read.
    const QString noMeta = makeDb(QStringLiteral("plain.bq"), QStringLiteral("CREATE TABLE t (x);"));
    const QString garbage = emptyFile(QStringLiteral("garbage.bq"));
    QFile junk(garbage);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Bytes that do not start with the SQLite header, so the file exists but is not a database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    for (const QString& file : {noMeta, garbage, path(QStringLiteral("missing.bq"))}) {
        const CloudLinkReader::Identity none = CloudLinkReader::readIdentity(file, messages);
        EXPECT_FALSE(none.name) << qPrintable(file);
        EXPECT_FALSE(none.instanceUid);
        EXPECT_EQ(CloudLinkReader::readPendingCount(file, messages), 0);
    }
    // SQLite can create a file that it is asked to open; reading a link must not leave an empty
    // database at a missing path.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing.bq"))));
}

// The displayed name comes from the entry if it has one, otherwise from the pending preference.
// Both paths carry trailing line ends here, yet the maps are looked up by the plain path, so the
// paths have to be normalised on the way in.
TEST_F(DbGateCloudLinksTest, AnEntryWithoutANameShowsAsLinkedToItsPendingLink) {
    // The backfill has run: the entries are not probed.
    prefs.setBool(QLatin1String(LastDbStore::kCloudIdentityBackfilledKey), true);
    CloudSchemaPublishResult pending;
    pending.dbName = QStringLiteral("db_pending");
    PendingCloudLinks(prefs).save(dbFile + QStringLiteral("\n"), pending);
    const QString other = makeDb(QStringLiteral("other.bq"), QString());
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Other"), other + QStringLiteral("\r\n"),
                                          QStringLiteral("t"), QStringLiteral(" shop "), QStringLiteral(" u7 ")));
    // The entry was added to the store behind the gate's back, so the gate has to load its list
    // again to know it.
    runToEnd(state().loadDbList());

    runToEnd(cloud().loadCloudLinks());
    EXPECT_FALSE(cloud().cloudLinksLoading());
    EXPECT_EQ(cloud().cloudNameByPath().value(dbFile), QStringLiteral("db_pending"));
    EXPECT_EQ(cloud().cloudNameByPath().value(other), QStringLiteral("shop"));
    EXPECT_EQ(cloud().cloudUidByPath().value(other), QStringLiteral("u7"));
    // The pending link holds no uid, so there is no entry for the file rather than an empty one.
    EXPECT_FALSE(cloud().cloudUidByPath().contains(dbFile));

    // A change of an entry rebuilds the names from the entries alone.
    cloud().updateCachedCloudLink(other, QStringLiteral("shop"), std::nullopt, QStringLiteral("Shop 2"));
    EXPECT_FALSE(cloud().cloudNameByPath().contains(dbFile));
    EXPECT_EQ(cloud().cloudNameByPath().value(other), QStringLiteral("shop"));
}

// The first loadCloudLinks probes the files in the catalogue, copies the links it finds into the
// entries and sets a preference to remember that. Later runs trust the entries and leave the files
// alone.
TEST_F(DbGateCloudLinksTest, TheBackfillCopiesFileLinksIntoEntriesOncePerInstallation) {
    linkFile(dbFile, QStringLiteral("shop"), QStringLiteral("u-1"));
    const QString later = makeDb(QStringLiteral("later.bq"), QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"));
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Later"), later, QStringLiteral("t")));
    runToEnd(state().loadDbList());

    runToEnd(cloud().loadCloudLinks());
    const DbEntry linked = LastDbStore(prefs).loadDbList().at(0);
    EXPECT_EQ(linked.cloudDbName(), QStringLiteral("shop"));
    EXPECT_EQ(linked.cloudInstanceUid(), QStringLiteral("u-1"));
    // The file stores no display name, so the entry's own name is used for it.
    EXPECT_EQ(linked.cloudDisplayName(), QStringLiteral("Mine"));
    // The time comes from the fixture's clock, not from the file, which does not record when it
    // was linked.
    EXPECT_EQ(linked.cloudLinkedAt(), QStringLiteral("2026-03-05T10:00:00.000"));
    // The list in memory and the stored one must agree, or the next save from memory would undo
    // the backfill.
    EXPECT_EQ(state().entries().at(0), linked);
    // This file has an app_meta table but no link in it, so its entry stays unlinked although the
    // backfill counts as done.
    EXPECT_FALSE(LastDbStore(prefs).loadDbList().at(1).cloudDbName());
    EXPECT_EQ(prefs.getBool(QLatin1String(LastDbStore::kCloudLinksBackfilledKey)), true);
    EXPECT_EQ(cloud().cloudNameByPath().value(dbFile), QStringLiteral("shop"));

    // The second file became linked afterwards: it is not probed again.
    linkFile(later, QStringLiteral("late"));
    // The flag is set by now, so the name "late" stays in the file and reaches neither the entry
    // nor the map.
    runToEnd(cloud().loadCloudLinks());
    EXPECT_FALSE(LastDbStore(prefs).loadDbList().at(1).cloudDbName());
    EXPECT_FALSE(cloud().cloudNameByPath().contains(later));
}

// The arguments of one updateCachedCloudLink call on an entry linked as shop, u1, Shop, and the
// entry expected afterwards.
struct CachedLinkCase {
    const char* name;
    std::optional<QString> cloudName;
    // The outer optional says whether a uid is given at all: none leaves the stored one alone,
    // while a given but empty inner one clears it.
    std::optional<std::optional<QString>> uid;
    std::optional<QString> display;
    // Expected entry fields; linkedAt "kept" or "now" or none.
    std::optional<QString> wantName;
    std::optional<QString> wantUid;
    std::optional<QString> wantDisplay;
    const char* wantLinkedAt;
};

class DbGateCachedLinkTest : public DbGateCloudFixture, public ::testing::WithParamInterface<CachedLinkCase> {};

TEST_P(DbGateCachedLinkTest, UpdatesTheEntryCopyOfTheLink) {
    const CachedLinkCase& c = GetParam();
    // Far from the fixture's clock, so a kept time cannot be mistaken for a new one.
    const QString before = QStringLiteral("2020-01-01T00:00:00.000");
    QList<DbEntry> list{DbEntry(QStringLiteral("1"), QStringLiteral("Mine"), dbFile, QStringLiteral("t"),
                                QStringLiteral("shop"), QStringLiteral("u1"), QStringLiteral("Shop"), before)};
    LastDbStore(prefs).saveDbList(list);
    runToEnd(state().loadDbList());

    // The blank before the path and the line feed after it must not keep the entry from being
    // found.
    cloud().updateCachedCloudLink(QStringLiteral(" ") + dbFile + QStringLiteral("\n"), c.cloudName, c.uid, c.display);
    const DbEntry stored = LastDbStore(prefs).loadDbList().at(0);
    EXPECT_EQ(stored.cloudDbName(), c.wantName);
    EXPECT_EQ(stored.cloudInstanceUid(), c.wantUid);
    EXPECT_EQ(stored.cloudDisplayName(), c.wantDisplay);
    const std::string linkedAt = std::string(c.wantLinkedAt);
    // Stays empty for "none", which expects the time to be removed along with the link.
    std::optional<QString> wantLinkedAt;
    if (linkedAt == "kept") wantLinkedAt = before;
    if (linkedAt == "now") wantLinkedAt = QStringLiteral("2026-03-05T10:00:00.000");
    EXPECT_EQ(stored.cloudLinkedAt(), wantLinkedAt);
    EXPECT_EQ(state().entries().at(0), stored);
}

// The link time moves only when a stored field changes. " shop " trims to the stored name and
// "Shop" is already the display name, so the time is kept; " Store " differs, so it becomes now. A
// blank display name leaves "Shop" in place. Without a cloud name the entry loses its uid, display
// name and time as well, even if a uid is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbGateCachedLinkTest,
    ::testing::Values(
        CachedLinkCase{"unchanged", QStringLiteral(" shop "), std::nullopt, QStringLiteral("Shop"),
                       QStringLiteral("shop"), QStringLiteral("u1"), QStringLiteral("Shop"), "kept"},
        CachedLinkCase{"newDisplayName", QStringLiteral("shop"), std::nullopt, QStringLiteral(" Store "),
                       QStringLiteral("shop"), QStringLiteral("u1"), QStringLiteral("Store"), "now"},
        CachedLinkCase{"blankDisplayKeepsIt", QStringLiteral("shop"), std::optional<QString>(QStringLiteral(" u2 ")),
                       QStringLiteral("  "), QStringLiteral("shop"), QStringLiteral("u2"), QStringLiteral("Shop"),
                       "now"},
        CachedLinkCase{"givenNoUid", QStringLiteral("shop"), std::optional<QString>(), std::nullopt,
                       QStringLiteral("shop"), std::nullopt, QStringLiteral("Shop"), "now"},
        CachedLinkCase{"noName", std::nullopt, std::nullopt, QStringLiteral("Shop"), std::nullopt, std::nullopt,
                       std::nullopt, "none"},
        CachedLinkCase{"blankName", QStringLiteral(" "), std::optional<QString>(QStringLiteral("u1")), std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt, "none"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands for an upload that succeeded but whose link never reached the file. The pending result
// carries the file's identity, which lets openDb recognise the file, write the link into it and
// drop the preference.
TEST_F(DbGateCloudLinksTest, OpeningAFileFinishesItsPendingLinkAndCopiesTheLinkIntoTheEntry) {
    CloudSchemaPublishResult pending = pendingOf(dbFile, QStringLiteral("db_new"));
    pending.cloudInstanceUid = QStringLiteral("u-new");
    // The upload covered the change log up to entry 1, so of the file's two changes the second is
    // still unsent.
    pending.snapshotLogId = 1;
    pending.newInstance = true;
    PendingCloudLinks(prefs).save(dbFile, pending);

    ASSERT_TRUE(runToEnd(state().openDb(dbFile)).value.value_or(false)) << qPrintable(state().error().value_or(""));
    // The session is closed and taken out of the provider before the file is read through a
    // connection of its own.
    if (auto s = sessions.value()) waitForTask(s->close());
    sessions.set(nullptr);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("db_new"));
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_instance_uid")), QStringLiteral("u-new"));
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));
    const DbEntry stored = LastDbStore(prefs).loadDbList().at(0);
    EXPECT_EQ(stored.cloudDbName(), QStringLiteral("db_new"));
    EXPECT_EQ(stored.cloudInstanceUid(), QStringLiteral("u-new"));
    // The first change-log entry went up with the upload.
    auto db = SqliteDb::openEncrypted(dbFile);
    // Exactly one: none would mean the snapshot was ignored, two that a change made after the
    // upload was lost to the next one.
    EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT id FROM sync_log WHERE sent=1")).size(), 1u);
    db->dispose();
}

// A pending link kept by an earlier version, without the file's identity,
// is bound to its file on the first start (not dropped) and written when the
// file opens. One whose file cannot be taken for the uploaded one (it is
// linked to another cloud database) stays, shown to the user once per gate,
// through openings, until the user links the file or removes the link.
TEST_F(DbGateCloudLinksTest, APendingLinkOfTheEarlierFormIsBoundToItsFileNotDropped) {
    // Overwrites the whole preference with one entry for dbFile, so what an earlier step left
    // there is gone.
    const auto store = [this](const char* json) {
        prefs.setString(PendingCloudLinks::kPreferenceKey, QString::fromUtf8(json).arg(dbFile));
    };
    // Opens the file through the gate and closes it again, so the checks that follow see what the
    // opening left on disk.
    const auto open = [this] {
        const bool opened = runToEnd(state().openDb(dbFile)).value.value_or(false);
        if (auto s = sessions.value()) waitForTask(s->close());
        sessions.set(nullptr);
        return opened;
    };
    // Written before the link is loaded, because binding a link means storing this identity in it.
    const QString id = fileIdentity(dbFile);

    // The earliest form, a bare name: the file at its place has an identity
    // and no link of its own, so the link is its.
    store(R"({"%1":"db_old"})");
    // Loading alone binds the link; the file is not opened yet, and the user is not asked because
    // nothing speaks against the match.
    runToEnd(cloud().loadCloudLinks());
    const std::optional<CloudSchemaPublishResult> bound = PendingCloudLinks(prefs).readPublication(dbFile);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->localDbId, id);
    EXPECT_FALSE(bound->awaitsConfirmation);
    EXPECT_TRUE(dialogs->earlierLinkQuestions.isEmpty());
    ASSERT_TRUE(open()) << qPrintable(state().error().value_or(""));
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("db_old"));
    EXPECT_FALSE(prefs.contains(PendingCloudLinks::kPreferenceKey));

    // An object without local_db_id for a file now linked elsewhere.
    linkFile(dbFile, QStringLiteral("db_elsewhere"));
    store(R"({"%1":{"db_name":"db_new","cloud_instance_uid":"u-new","snapshot_log_id":null,"new_instance":false}})");
    runToEnd(cloud().loadCloudLinks());
    // The second load on the same gate must not repeat the question, so a single one is recorded
    // for both.
    runToEnd(cloud().loadCloudLinks());
    EXPECT_EQ(dialogs->earlierLinkQuestions, QStringList{QStringLiteral("Mine:db_new")});
    // Opening succeeds although the link is in doubt: the link waits, marked as awaiting
    // confirmation and still without an identity, and the file keeps the link it had.
    ASSERT_TRUE(open()) << qPrintable(state().error().value_or(""));
    std::optional<CloudSchemaPublishResult> kept = PendingCloudLinks(prefs).readPublication(dbFile);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->awaitsConfirmation);
    EXPECT_FALSE(kept->localDbId);
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("db_elsewhere"));

    // The next gate asks again; the user links the file.
    dialogs->earlierLinkAnswer = DbGateDialogs::EarlierLinkChoice::link;
    makeState();
    runToEnd(cloud().loadCloudLinks());
    // The recorder is shared by both gates, so this counts the first gate's question and the new
    // one's.
    EXPECT_EQ(dialogs->earlierLinkQuestions.size(), 2);
    // The user's choice replaces db_elsewhere in the file, and the same step updates the entry and
    // removes the pending link.
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_db_name")), QStringLiteral("db_new"));
    EXPECT_EQ(metaOf(dbFile, QStringLiteral("cloud_instance_uid")), QStringLiteral("u-new"));
    EXPECT_FALSE(PendingCloudLinks(prefs).readPublication(dbFile));
    EXPECT_EQ(LastDbStore(prefs).loadDbList().at(0).cloudDbName(), QStringLiteral("db_new"));
}

// The link of an upload whose file was then deleted, or replaced at the same
// path by another database, is never written into what is now at the path:
// that database stays unlinked and keeps every change unsent. The file that
// was uploaded still takes its link when it opens.
TEST_F(DbGateCloudLinksTest, APendingLinkIsWrittenOnlyIntoTheFileThatWasUploaded) {
    // What happens to the file between the upload and the next opening of its path.
    enum class Then { nothing, deletedThroughTheGate, replacedBehindTheGate };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"the uploaded file opens", Then::nothing},
        {"deleted on the gate, a new database made at its path", Then::deletedThroughTheGate},
        {"replaced at its path behind the gate", Then::replacedBehindTheGate},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1.bq").arg(++n);
        // A database the gate opens: its schema version is stored.
        const QString sql = QString::fromUtf8(kPublishDbSql) +
                            QStringLiteral("INSERT INTO app_meta VALUES ('schema_version', '1');");
        QString file = makeDb(name, sql);
        // The fixture's own entry has id 1, so the cases take 2, 3 and 4.
        const QString id = QString::number(n + 1);
        LastDbStore(prefs).addDbEntry(DbEntry(id, QStringLiteral("Mine"), file, QStringLiteral("t")));
        runToEnd(state().loadDbList());
        // Gives the file its identity ahead of the upload, so that the result can be checked to
        // carry the same one.
        fileIdentity(file);

        // A real upload of the file, as the gate keeps its result before it
        // writes the link.
        const CoroOutcome<CloudSchemaPublishResult> uploaded = runToEnd(service.publishDbStructure(
            std::nullopt, true, file, QStringLiteral("Mine"), englishMessages(), false));
        ASSERT_EQ(uploaded.error, nullptr) << qPrintable(failureText(uploaded.error));
        ASSERT_EQ(uploaded.value->localDbId, metaOf(file, QStringLiteral("db_id")));
        // The file has two changes and the upload took both. This number matters below: written
        // into the wrong file, it would mark that file's first two changes as sent.
        ASSERT_EQ(uploaded.value->snapshotLogId.value_or(-1), 2);
        // Saved without writing the link, which is the state left when the program ends between
        // the two steps.
        PendingCloudLinks(prefs).save(file, *uploaded.value);

        // Another database of three unsent changes at the same path.
        const QString otherSql =
            sql + QStringLiteral("INSERT INTO sync_log (table_name, record_id) VALUES ('orders', 'o3');");
        if (c.then == Then::deletedThroughTheGate) {
            std::optional<DbEntry> entry;
            // Looked up by id, because the entries of the earlier cases are in the list too.
            for (const DbEntry& e : state().entries())
                if (e.id() == id) entry = e;
            ASSERT_TRUE(entry);
            ASSERT_FALSE(runToEnd(state().deleteLocalDb(*entry)));
            ASSERT_FALSE(QFileInfo::exists(file));
            // Deleting through the gate also forgets the pending link, so the new file at this
            // path has nothing to inherit.
            EXPECT_FALSE(PendingCloudLinks(prefs).readPublication(file));
            file = makeDb(name, otherSql);
            // The new database takes the same id, so the lookup after the opening finds its entry.
            LastDbStore(prefs).addDbEntry(DbEntry(id, QStringLiteral("Other"), file, QStringLiteral("t")));
            runToEnd(state().loadDbList());
        } else if (c.then == Then::replacedBehindTheGate) {
            // The gate learns nothing of this, so the pending link is still stored under the path
            // and only the identity can tell the two files apart when openDb runs.
            ASSERT_TRUE(QFile::remove(file));
            file = makeDb(name, otherSql);
        }

        ASSERT_TRUE(runToEnd(state().openDb(file)).value.value_or(false)) << qPrintable(state().error().value_or(""));
        if (auto s = sessions.value()) waitForTask(s->close());
        sessions.set(nullptr);
        // Gone in all three cases: written into its file, dropped with the deletion, or discarded
        // because the file is another one.
        EXPECT_FALSE(PendingCloudLinks(prefs).readPublication(file));
        auto db = SqliteDb::openEncrypted(file);
        const qsizetype unsent = db->connection()->query(QStringLiteral("SELECT id FROM sync_log WHERE sent=0")).size();
        db->dispose();
        std::optional<DbEntry> stored;
        for (const DbEntry& e : LastDbStore(prefs).loadDbList())
            if (e.id() == id) stored = e;
        ASSERT_TRUE(stored);
        // The untouched file takes the link, and the snapshot of 2 covers both of its changes, so
        // none is left unsent.
        if (c.then == Then::nothing) {
            EXPECT_EQ(metaOf(file, QStringLiteral("cloud_db_name")), uploaded.value->dbName);
            EXPECT_EQ(unsent, 0);
            EXPECT_EQ(stored->cloudDbName(), uploaded.value->dbName);
            continue;
        }
        EXPECT_FALSE(metaOf(file, QStringLiteral("cloud_db_name")));
        EXPECT_FALSE(metaOf(file, QStringLiteral("cloud_instance_uid")));
        // All three changes are still to be sent. Had the old snapshot been applied here, two
        // would count as sent and only one would remain.
        EXPECT_EQ(unsent, 3);
        // The catalogue must not show a link that the file itself does not have.
        EXPECT_FALSE(stored->cloudDbName());
    }
}
