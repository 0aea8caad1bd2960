/*
 * Checks the two maintenance jobs, saving a hash of the database content and refreshing relations,
 * on 3000 orders whose end dates start out empty. Results are read from two sides: by SQL through
 * filled() and storedSnapshot(), and as the snack bars, subtitles and message boxes that the user
 * sees. With a database open the jobs finish later than the click, so saveAndWait() and
 * refreshAndWait() run the event loop until they end. Failures are provoked by triggers that lock
 * app_meta or by a table that cannot be hashed, and they must leave the stored data as it was.
 */
#include "settings_fixture.h"
#include "support/orders_to_fill.h"

#include "app/settings/settings_section.h"
#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_session.h"
#include "data/db/db_content_hasher.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "support/wait_guard.h"
#include "support/file_triggers.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QAbstractButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Blocks inserts and updates but not reads, so a stored snapshot can still be loaded. Rows that a
// test needs in app_meta must go in before these triggers. The abort text has to reach the snack
// bar, where the tests look for it.
const char kBlockAppMeta[] =
    "CREATE TRIGGER app_meta_no_insert BEFORE INSERT ON app_meta BEGIN SELECT RAISE(ABORT, 'app_meta is locked'); END;"
    "CREATE TRIGGER app_meta_no_update BEFORE UPDATE ON app_meta BEGIN SELECT RAISE(ABORT, 'app_meta is locked'); END;";

}  // namespace

// The maintenance section: the saved state hash and the whole-database
// refresh, over orders whose end dates the refresh fills.
class SettingsMaintenanceTest : public SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        // The tests expect this number again, both from filled() and in the count of changes.
        createOrdersToFill(exec(), 3000);
    }
    std::optional<QString> storedSnapshot() {
        const SqlRows rows =
            exec().rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = 'db_hash_snapshot'"));
        // A missing row gives nullopt, which keeps "nothing was stored" apart from a stored empty
        // value.
        if (rows.empty()) return std::nullopt;
        return rows.front().at(0).toText();
    }
    // Gives -1 when the count cannot be read as a number, so that such a failure is not taken for
    // zero filled orders.
    qint64 filled() {
        return scalar(QStringLiteral("SELECT count(*) FROM orders WHERE end_date IS NOT NULL"))
            .toInteger()
            .value_or(-1);
    }
    // A save ends in a snack bar whether it worked or not, so one more than before marks the end.
    // The assertion leaves just this helper on a timeout, and the calling test goes on.
    void saveAndWait(SettingsBody* body) {
        const int before = snacks().size();
        body->saveHashRow()->button()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return snacks().size() > before; }, kWaitGuardMs));
    }
    // Runs the refresh from the dialog; `during` is called while its progress
    // dialog shows. Returns the notices shown afterwards.
    QStringList refreshAndWait(SettingsBody* body, std::function<void(LongJobProgressDialog*)> during = {}) {
        bool called = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* progress = m_window.findChild<LongJobProgressDialog*>();
            // Once a pass runs the job is under way, sync paused.
            if (!called && progress && progress->isVisible() && during &&
                progress->textLabel()->text().startsWith(QStringLiteral("Pass "))) {
                // Set before the call, so that a timer tick arriving while the callback runs
                // cannot start it a second time.
                called = true;
                during(progress);
            }
        });
        // A timer of 0 ms fires on each turn of the event loop, which lets the probe look in
        // between the steps of the job. It starts before the click so as not to miss a short run.
        probe.start(0);
        body->refreshRow()->button()->click();
        // Relies on the click having set refreshRunning() by the time it returns, otherwise the
        // wait would end at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !body->refreshRunning(); }, kWaitGuardMs));
        probe.stop();
        if (during) {
            EXPECT_TRUE(called) << "the progress dialog was seen";
        }
        QStringList notices;
        // This collects boxes left by an earlier refresh as well. The test that refreshes twice
        // first checks that the failed run left none.
        for (QMessageBox* box : m_window.findChildren<QMessageBox*>()) notices << box->text();
        return notices;
    }
};

// The database exists, but openDb() is not called, so no session is published. Saving reports this
// in a snack bar, refreshing in a message box.
TEST_F(SettingsMaintenanceTest, WithoutADatabaseBothSayItIsNotOpen) {
    SettingsBody* body = openDialog()->body();
    EXPECT_EQ(body->saveHashRow()->subtitle(), QStringLiteral("Snapshot is not saved"));
    body->saveHashRow()->button()->click();
    EXPECT_EQ(snacks(), QStringList{QStringLiteral("Database is not open.")});

    body->refreshRow()->button()->click();
    // Looked up straight after the click with no wait, so the notice has to exist by the time the
    // click returns.
    auto* notice = m_window.findChild<QMessageBox*>(QStringLiteral("settingsRefreshNotice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Refresh relations"));
    EXPECT_EQ(notice->text(), QStringLiteral("Database is not open."));
    ASSERT_EQ(notice->buttons().size(), 1);
    EXPECT_EQ(notice->buttons().front()->text(), QStringLiteral("Got it"));
    EXPECT_FALSE(body->refreshRunning());
}

// The hash covers app_meta, the table it is saved in. The first save therefore changes what the
// second one hashes, and the two values must differ.
TEST_F(SettingsMaintenanceTest, TwoSavesStoreTwoDifferentHashes) {
    openDb();
    SettingsBody* body = openDialog()->body();
    saveAndWait(body);
    EXPECT_EQ(snacks(), QStringList{QStringLiteral("State hash saved.")});
    const std::optional<QString> first = storedSnapshot();
    ASSERT_TRUE(first);
    // The stored form is the hash, a bar and the time of saving.
    const QStringList parts = first->split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2);
    // Sixteen characters, or seventeen when the hash starts with a minus sign.
    EXPECT_TRUE(parts[0].size() == 16 || (parts[0].size() == 17 && parts[0].startsWith(QLatin1Char('-'))))
        << parts[0].toStdString();
    // The fraction has three or six digits: .250 and .250123 both match, while .25 does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"))
                    .match(parts[1])
                    .hasMatch())
        << parts[1].toStdString();
    EXPECT_EQ(body->snapshot(), (DbHashSnapshot{parts[0], parts[1]}));
    EXPECT_EQ(body->saveHashRow()->subtitle(), QStringLiteral("Saved: ") + parts[1]);

    clearSnacks();
    saveAndWait(body);
    const std::optional<QString> second = storedSnapshot();
    ASSERT_TRUE(second);
    EXPECT_NE(second->section(QLatin1Char('|'), 0, 0), parts[0]) << "the first save changed app_meta";
    // The hash stored is the hash of the database before the write.
    exec().rawUpdate(QStringLiteral("UPDATE app_meta SET value = ? WHERE key = 'db_hash_snapshot'"), {*first});
    // Putting the first value back restores the content that the second save hashed, so computing
    // again has to give the second hash.
    EXPECT_EQ(DbContentHasher::compute(exec().connection()), second->section(QLatin1Char('|'), 0, 0));
}

// An empty value counts as no snapshot. A hash without the bar is still a snapshot, but one with
// no time, so a dash takes the place of the time.
TEST_F(SettingsMaintenanceTest, LoadedSnapshotSubtitles) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QStringLiteral("Snapshot is not saved")},
        {QString(), QStringLiteral("Snapshot is not saved")},
        {QStringLiteral("0b2c0b9c4a2b007e"), QStringLiteral("Saved: —")},
        {QStringLiteral("0b2c0b9c4a2b007e|2024-03-05T14:07:00.250"), QStringLiteral("Saved: 2024-03-05T14:07:00.250")},
    };
    openDb();
    for (const auto& [value, subtitle] : cases) {
        // Removed first, so that the row without a value really tests a missing key and the others
        // find just their own.
        exec().rawUpdate(QStringLiteral("DELETE FROM app_meta WHERE key = 'db_hash_snapshot'"));
        if (value)
            exec().rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('db_hash_snapshot', ?)"),
                             {*value});
        SettingsDialog* dialog = openDialog();
        // Read without waiting, so the snapshot has to be loaded by the time the dialog is open.
        EXPECT_EQ(dialog->body()->saveHashRow()->subtitle(), subtitle);
        delete dialog;
    }
}

TEST_F(SettingsMaintenanceTest, AHashThatCannotBeComputedStoresNothing) {
    // This table, which has no rowid, is what makes the hash computation fail.
    exec().rawUpdate(QStringLiteral("CREATE TABLE kv (k TEXT PRIMARY KEY, v) WITHOUT ROWID"));
    openDb();
    SettingsBody* body = openDialog()->body();
    saveAndWait(body);
    EXPECT_EQ(snacks(), QStringList{QStringLiteral("Could not calculate hash.")});
    // No row at all is expected, not a row with an empty hash.
    EXPECT_EQ(storedSnapshot(), std::nullopt);
    EXPECT_EQ(body->snapshot(), std::nullopt);
    EXPECT_EQ(body->saveHashRow()->subtitle(), QStringLiteral("Snapshot is not saved"));
}

TEST_F(SettingsMaintenanceTest, AFailedSaveSaysWhyAndKeepsTheHeldSnapshot) {
    exec().rawUpdate(
        QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('db_hash_snapshot', 'abc|2024-03-05T14:07:00.250')"));
    letFileTriggersRun(*exec().connection());
    // Comes after the insert above, which the triggers would have aborted too.
    exec().rawUpdate(QString::fromLatin1(kBlockAppMeta));
    openDb();
    SettingsBody* body = openDialog()->body();
    saveAndWait(body);
    ASSERT_EQ(snacks().size(), 1);
    EXPECT_TRUE(snacks().front().startsWith(QStringLiteral("Could not save state hash: ")))
        << snacks().front().toStdString();
    EXPECT_TRUE(snacks().front().contains(QStringLiteral("app_meta is locked")));
    // The snapshot loaded on opening stays. Taking over the new hash would make the subtitle claim
    // a save that the database does not hold.
    EXPECT_EQ(body->snapshot(), (DbHashSnapshot{QStringLiteral("abc"), QStringLiteral("2024-03-05T14:07:00.250")}));
    EXPECT_EQ(body->saveHashRow()->subtitle(), QStringLiteral("Saved: 2024-03-05T14:07:00.250"));
    EXPECT_EQ(storedSnapshot(), QStringLiteral("abc|2024-03-05T14:07:00.250"));
}

// The callback notes the state while the job is running, and the checks follow once it has ended.
TEST_F(SettingsMaintenanceTest, RefreshShowsItsFiveLinesAndPausesSyncMeanwhile) {
    openDb();
    CloudSyncCoordinator& sync = m_session->cloudSync()->coordinator();
    SettingsBody* body = openDialog()->body();
    bool pausedDuring = false;
    bool busyDuring = false;
    int dialogsDuring = 0;
    const QStringList notices = refreshAndWait(body, [&](LongJobProgressDialog*) {
        pausedDuring = sync.isPaused();
        busyDuring = body->refreshRunning() && body->refreshRow()->isBusy();
        // A second tap while it runs does nothing.
        body->refreshRow()->button()->click();
        // Counted after the second click, so another job started by it would show up as a second
        // progress dialog.
        dialogsDuring = m_window.findChildren<LongJobProgressDialog*>().size();
    });
    EXPECT_TRUE(pausedDuring);
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(dialogsDuring, 1);
    // Checked with no further wait, so sync has to be running again by the time refreshRunning()
    // turns false.
    EXPECT_FALSE(sync.isPaused());
    EXPECT_FALSE(body->refreshRow()->isBusy());
    EXPECT_EQ(filled(), 3000);
    ASSERT_EQ(notices.size(), 1);
    const QStringList lines = notices.front().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << notices.front().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Passes: 2"));
    // One end date for each of the 3000 orders, which agrees with filled() above.
    EXPECT_EQ(lines[1], QStringLiteral("Changes: 3000"));
    EXPECT_EQ(lines[2], QStringLiteral("Reference repair: 0"));
    EXPECT_EQ(lines[3], QStringLiteral("Errors: 0"));
    EXPECT_EQ(lines[4], QStringLiteral("Stability: reached"));
    // A finished refresh leaves its own row in app_meta, so it needs to write to that table just
    // as the save does.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT count(*) FROM app_meta WHERE key = 'db_refresh_hash'")).toInteger() == 1);
}

TEST_F(SettingsMaintenanceTest, ACancelledRefreshShowsNoResultAndResumesSync) {
    openDb();
    CloudSyncCoordinator& sync = m_session->cloudSync()->coordinator();
    SettingsBody* body = openDialog()->body();
    bool pausedDuring = false;
    const QStringList notices = refreshAndWait(body, [&](LongJobProgressDialog* progress) {
        pausedDuring = sync.isPaused();
        // Clicked once a pass is under way, so the zero from filled() below means that work
        // already begun leaves no trace.
        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(pausedDuring);
    EXPECT_FALSE(sync.isPaused());
    // A cancelled run reports in a snack bar, so no result box may appear.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(body->refreshRunning());
    EXPECT_EQ(filled(), 0);
    EXPECT_EQ(snacks(), QStringList{QStringLiteral("Refresh cancelled. Nothing was changed.")});
}

TEST_F(SettingsMaintenanceTest, AFailedRefreshSaysWhyEndsRunningAndResumesSync) {
    letFileTriggersRun(*exec().connection());
    // Locks app_meta before the session opens, so the refresh can start but fails when it writes
    // there.
    exec().rawUpdate(QString::fromLatin1(kBlockAppMeta));
    openDb();
    CloudSyncCoordinator& sync = m_session->cloudSync()->coordinator();
    SettingsBody* body = openDialog()->body();
    bool pausedDuring = false;
    const QStringList notices = refreshAndWait(body, [&](LongJobProgressDialog*) { pausedDuring = sync.isPaused(); });
    EXPECT_TRUE(pausedDuring);
    EXPECT_FALSE(sync.isPaused());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(body->refreshRunning());
    EXPECT_FALSE(body->refreshRow()->isBusy());
    ASSERT_EQ(snacks().size(), 1);
    EXPECT_TRUE(snacks().front().startsWith(QStringLiteral("Could not refresh relations: ")));
    EXPECT_TRUE(snacks().front().contains(QStringLiteral("app_meta is locked"))) << snacks().front().toStdString();
    EXPECT_EQ(filled(), 0) << "the whole refresh was rolled back";

    // The dialog stays usable: with the lock gone the next refresh runs.
    clearSnacks();
    exec().rawUpdate(QStringLiteral("DROP TRIGGER app_meta_no_insert; DROP TRIGGER app_meta_no_update"));
    // No callback is passed, so this run may finish without its progress dialog being seen. The
    // single notice is its result.
    EXPECT_EQ(refreshAndWait(body).size(), 1);
    EXPECT_EQ(filled(), 3000);
}

TEST_F(SettingsMaintenanceTest, ClosingTheDialogDuringARefreshLetsItFinishSilently) {
    openDb();
    SettingsDialog* dialog = openDialog();
    // Turns null when the dialog is deleted, so the probe deletes it once and the wait below can
    // tell that it has gone.
    QPointer<SettingsDialog> watched(dialog);
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Deletes the dialog from a timer tick while the progress dialog exists, which puts the
        // deletion in the middle of the job.
        if (watched && m_window.findChild<LongJobProgressDialog*>()) delete watched.data();
    });
    probe.start(0);
    dialog->body()->refreshRow()->button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched && !m_window.findChild<LongJobProgressDialog*>(); }, kWaitGuardMs));
    // Runs pending deleteLater() calls, so that widgets already on their way out are not found by
    // the search for message boxes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The body has gone with the dialog and refreshRunning() can no longer be asked, so the end of
    // the job is read from the data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return filled() == 3000; }, kWaitGuardMs));
    EXPECT_TRUE(m_window.findChildren<QMessageBox*>().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM app_meta WHERE key = 'db_refresh_hash'")).toInteger(), 1);
}
