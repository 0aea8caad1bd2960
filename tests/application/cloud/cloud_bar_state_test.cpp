/*
 * Runs the cloud status reader and the change-log listing against a database that each test fills
 * row by row. The link and the sync state come from key and value rows in app_meta, the pending
 * count from unsent rows in sync_log. CloudBarState gives defaults where a table is missing, while
 * SyncLogListing lets the failure through. Neither table is there at the start of a test:
 * createAppMeta() has to run before meta(), and the first log() or change() creates sync_log.
 */
#include "application/cloud/cloud_bar_state.h"
#include "application/cloud/sync_log_listing.h"
#include "data/db/record_reader.h"
#include "data/repositories/sync_log_store.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class CloudBarStateTest : public EncryptedDbTest {
protected:
    void createAppMeta() {
        exec().rawUpdate(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT)"));
    }
    // The key is the table's primary key, so setting it again replaces the row; the first test
    // uses this to go from a blank database name to "shop".
    void meta(const QString& key, const SqlValue& value) {
        exec().rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES (?, ?)"), {key, value});
    }
    // The change log as the sync engine keeps it.
    SyncLogStore& log() {
        // Created on first use, so that a test can look at a database without sync_log before it
        // calls this.
        if (!m_log) {
            m_log = std::make_unique<SyncLogStore>(exec());
            m_log->ensureSchema();
        }
        return *m_log;
    }
    // The update marks the row with the highest id, which is the entry just inserted, as the test
    // has no other writer.
    void change(const QString& table, int id, bool sent = false) {
        log().insertChange(table, id, QStringLiteral("upsert"), std::nullopt, QStringLiteral("2026-12-01T10:00:00"));
        if (sent)
            exec().rawUpdate(QStringLiteral("UPDATE sync_log SET sent = 1 WHERE id = (SELECT MAX(id) FROM sync_log)"));
    }

    std::unique_ptr<SyncLogStore> m_log;
};

TEST_F(CloudBarStateTest, ReadsTheLinkTheSyncStateAndTheUnsentRecordChanges) {
    // No app_meta at all: not linked, no failure.
    EXPECT_EQ(CloudBarState::read(exec()), CloudBarState{});

    createAppMeta();
    EXPECT_EQ(CloudBarState::read(exec()), CloudBarState{});
    meta(QStringLiteral("cloud_db_name"), QStringLiteral("  \t "));
    // The state row must not show through: without a link the whole result stays at its defaults.
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("ok"));
    EXPECT_EQ(CloudBarState::read(exec()), CloudBarState{}) << "a blank name is no link";

    // Linked, but no sync_log yet and no state rows but the one.
    meta(QStringLiteral("cloud_db_name"), QStringLiteral("shop"));
    CloudBarState expected;
    expected.linked = true;
    expected.syncState = QStringLiteral("ok");
    EXPECT_EQ(CloudBarState::read(exec()), expected);

    // Three record changes and two preset changes unsent, one record change
    // sent: three pending.
    for (int id : {1, 2, 3}) change(QStringLiteral("item"), id);
    change(QStringLiteral("item"), 4, true);
    // Entries of the always-local tables are written as unsent here, as an
    // older version of the log left them.
    exec().rawUpdate(
        QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, ts, sent) VALUES "
                       "('view_preset', '1', 'upsert', 'x', 0), ('view_preset_active', 'a', 'upsert', 'x', 0)"));
    meta(QStringLiteral("cloud_sync_reason"), SqlValue());
    meta(QStringLiteral("cloud_sync_detail"), QStringLiteral("  waiting  "));
    expected.pending = 3;
    expected.detail = QStringLiteral("  waiting  ");
    EXPECT_EQ(CloudBarState::read(exec()), expected) << "a null reason is none; the detail is kept as stored";
    EXPECT_EQ(CloudBarState::countPending(exec()), 3);
}

TEST_F(CloudBarStateTest, LoadsOnTheReadersWorkerAndFallsBackToUnlinked) {
    createAppMeta();
    meta(QStringLiteral("cloud_db_name"), QStringLiteral("shop"));
    meta(QStringLiteral("cloud_sync_state"), QStringLiteral("pending"));
    meta(QStringLiteral("cloud_sync_reason"), QStringLiteral("sync_change_retry"));
    change(QStringLiteral("item"), 1);

    // The reader is given only the path, so the rows above must be in the file before the load
    // runs.
    RecordReader reader(dbPath());
    const CoroOutcome<CloudBarState> loaded = runToEnd(CloudBarState::load(reader));
    ASSERT_TRUE(loaded.value);
    EXPECT_TRUE(loaded.value->linked);
    EXPECT_EQ(loaded.value->syncState, QStringLiteral("pending"));
    EXPECT_EQ(loaded.value->reason, QStringLiteral("sync_change_retry"));
    EXPECT_EQ(loaded.value->pending, 1);

    // A load on a closed reader still completes with a value, the unlinked state, so its caller
    // has no failure to handle here.
    reader.closeNow();
    const CoroOutcome<CloudBarState> closed = runToEnd(CloudBarState::load(reader));
    ASSERT_TRUE(closed.value);
    EXPECT_EQ(*closed.value, CloudBarState{});
}

TEST_F(CloudBarStateTest, SyncLogListingShowsTheNewest200NewestFirst) {
    EXPECT_THROW(SyncLogListing::read(exec()), std::exception) << "no sync_log: the failure reaches the caller";
    log();
    EXPECT_EQ(SyncLogListing::read(exec()), QString());

    // Odd ids are item, even ones view_preset, and the first 60 are sent. The newest 200 of 250
    // are 250 down to 51, so the last line is odd and at most 60: item, sent=1. Unlike the pending
    // count, the listing shows sent and preset entries too.
    for (int id = 1; id <= 250; ++id)
        change(id % 2 ? QStringLiteral("item") : QStringLiteral("view_preset"), id, id <= 60);
    const QStringList lines = SyncLogListing::read(exec()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), QStringLiteral("#250 sent=0 view_preset(250) op=upsert ts=2026-12-01T10:00:00"));
    EXPECT_EQ(lines.at(1), QStringLiteral("#249 sent=0 item(249) op=upsert ts=2026-12-01T10:00:00"));
    EXPECT_EQ(lines.last(), QStringLiteral("#51 sent=1 item(51) op=upsert ts=2026-12-01T10:00:00"));
}

}  // namespace
