#include "app_main_cloud_sync_fixture.h"

#include "presentation/widgets/record_form/dynamic_form.h"

#include <chrono>

// Two devices on one cloud database, the program as main builds it against
// the loopback cloud, with the cloud slowed or holding its answers: what the
// user types is kept through every turn of the form, and no record lease is
// left held in the cloud.

namespace {

using namespace std::chrono_literals;

const QString kRecordFreeAgain = QStringLiteral(
    "The record can be edited again. What you typed is still in the form: press Enter or leave the field to save it.");

class CoEditingProgramTest : public AppMainCloudSyncTest {
protected:
    // The table "item" with Apple (1) and Pear (2), in the cloud too.
    void openItems() {
        FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
        for (const auto& [id, name] : {std::pair{1, "Apple"}, std::pair{2, "Pear"}})
            m_server.model().applyChange(cloud, 0, QStringLiteral("item"), QString::number(id),
                                         QStringLiteral("upsert"), {{"id", id}, {"name", name}});
        openLinkedDatabase(items);
    }
    static void items(Sqlite3Executor& exec) { addItemTable(exec, QStringLiteral("(1, 'Apple'), (2, 'Pear')")); }

    FakeCloudModel::Database& cloud() { return *m_server.model().database(QStringLiteral("shop")); }
    static QString itemKey(int id) { return FakeCloudModel::recordKey(QStringLiteral("item"), QString::number(id)); }
    QString storedName(int id) const {
        Sqlite3Executor exec(*m_session->db());
        const auto rows = exec.rawQuery(QStringLiteral("SELECT name FROM item WHERE id = %1").arg(id));
        return rows.empty() ? QString() : rows.front().at(0).toText();
    }
    QString cloudName(int id) {
        const FakeCloudModel::Row* row = m_server.model().row(cloud(), QStringLiteral("item"), QString::number(id));
        return row ? QString::fromStdString(row->data.value("name", std::string())) : QString();
    }
    // A pass of this device's sync now, as its 10 s poll would run one.
    void syncNow() { m_session->cloudSync()->coordinator().requestSync(QStringLiteral("poll")); }

    // The other device's lock on the record; its lease token, or empty when
    // it was refused.
    QString otherLocks(FakeCloudTestClient& other, qint64 device, int id) {
        const auto reply = other.post(m_server.url(QStringLiteral("cloud/lock")),
                                      {{"db_name", "shop"}, {"table", "item"}, {"id", std::to_string(id)},
                                       {"device_id", device}});
        const FakeCloudJson json = reply.json();
        if (json.value("locked", true)) return {};
        return QString::fromStdString(json.value("lease_token", std::string()));
    }
    void otherUnlocks(FakeCloudTestClient& other, qint64 device, int id, const QString& lease) {
        other.post(m_server.url(QStringLiteral("cloud/unlock")),
                   {{"db_name", "shop"}, {"table", "item"}, {"id", std::to_string(id)}, {"device_id", device},
                    {"lease_token", lease.toStdString()}});
    }
    // The other device switches the cloud database's maintenance.
    void otherMaintenance(FakeCloudTestClient& other, qint64 device, bool enabled) {
        const auto reply = other.post(m_server.url(QStringLiteral("cloud/maintenance")),
                                      {{"db_name", "shop"}, {"enabled", enabled}, {"device_id", device},
                                       {"note", enabled ? "schema_update" : ""}});
        ASSERT_TRUE(reply.json().value("ok", false)) << reply.body.toStdString();
    }
    DynamicForm* form() const { return m_view.findChild<DynamicForm*>(); }
    QToolButton* closeButton() const { return m_view.findChild<QToolButton*>(QStringLiteral("detailPanelClose")); }
};

// The other device holds the record's lease while this one types into the
// same field, and the cloud answers this device's lock late, so the save
// after the pause in typing waits for the same answer as the keystroke: the
// refusal turns the form read-only with the typing still shown. Once the
// other device's lease went back and a sync reported the record free, the
// form is editable again, says that the typing is still there, and Tab
// saves it and sends it to the cloud.
TEST_F(CoEditingProgramTest, TypingRefusedForAnotherDevicesLeaseIsSavedOnceTheRecordIsFree) {
    openItems();
    m_app->state().setTimerClock(&m_clock);
    m_view.resize(1400, 900);
    m_view.show();
    FakeCloudTestClient other{QLatin1String(FakeCloudServer::kApiKey)};
    qint64 otherDevice = 0;
    ASSERT_NO_FATAL_FAILURE(signInOtherDevice(other, otherDevice));
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }));
    const QString otherLease = otherLocks(other, otherDevice, 1);
    ASSERT_FALSE(otherLease.isEmpty()) << "the other device could not take the record";

    m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::held());
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("Apricot"));
    ASSERT_TRUE(form());
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] { return m_server.heldCount(QStringLiteral("cloud/lock")) == 1 && !form()->hasPendingSave(QStringLiteral("name")); }))
        << "the save after the pause in typing did not start";
    m_server.releaseHeld(QStringLiteral("cloud/lock"));
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return browser()->state().editedElsewhere; }))
        << "the other device's lease was not shown";
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(name->text(), QStringLiteral("Apricot"));

    otherUnlocks(other, otherDevice, 1, otherLease);
    syncNow();
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !browser()->state().editedElsewhere; }))
        << "the sync did not report the record free";
    EXPECT_FALSE(name->isReadOnly());
    EXPECT_EQ(name->text(), QStringLiteral("Apricot"));
    EXPECT_TRUE(snackTexts().contains(kRecordFreeAgain)) << qPrintable(snackTexts().join(QLatin1Char('\n')));

    name->setFocus();
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return storedName(1) == QLatin1String("Apricot"); }))
        << "Tab saved nothing; the record holds " << qPrintable(storedName(1));
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return cloudName(1) == QLatin1String("Apricot"); }))
        << "the edit never reached the cloud";
}

// Edits are paused while this device types: another device took the cloud
// database's maintenance for a structure change, and this device's save
// meets it. The form turns read-only with the typing still shown and says
// why; closing the form keeps the typing with its record. Once the
// maintenance ends and a sync resumes the edits, the record opened again
// offers the typing back, and Tab saves it.
TEST_F(CoEditingProgramTest, TypingBeforeAPauseIsKeptAndOfferedBackWhenEditsResume) {
    openItems();
    m_app->state().setTimerClock(&m_clock);
    m_view.resize(1400, 900);
    m_view.show();
    FakeCloudTestClient other{QLatin1String(FakeCloudServer::kApiKey)};
    qint64 otherDevice = 0;
    ASSERT_NO_FATAL_FAILURE(signInOtherDevice(other, otherDevice));
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }));

    m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::held());
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("Berlin B"));
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] { return m_server.heldCount(QStringLiteral("cloud/lock")) == 1 && !form()->hasPendingSave(QStringLiteral("name")); }))
        << "the save after the pause in typing did not start";
    ASSERT_NO_FATAL_FAILURE(otherMaintenance(other, otherDevice, true));
    m_server.releaseHeld(QStringLiteral("cloud/lock"));
    syncNow();
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return browser()->state().writesPaused && name->isReadOnly(); }))
        << "the form stayed editable while edits are paused";
    EXPECT_EQ(name->text(), QStringLiteral("Berlin B"));
    EXPECT_TRUE(snackTexts().contains(QStringLiteral("Editing of this database is paused for a cloud update. What you "
                                                     "typed is kept here; save it once editing resumes.")))
        << qPrintable(snackTexts().join(QLatin1Char('\n')));
    EXPECT_EQ(storedName(1), QStringLiteral("Apple"));

    dismissSnackBars();
    ASSERT_TRUE(closeButton());
    closeButton()->click();
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !browser()->state().selectedId.has_value(); }))
        << "the form did not close";

    ASSERT_NO_FATAL_FAILURE(otherMaintenance(other, otherDevice, false));
    syncNow();
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !browser()->state().writesPaused; })) << "edits never resumed";
    name = showRecord(1);
    ASSERT_TRUE(name);
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Berlin B"); }))
        << "the typing was not offered back; the form shows " << qPrintable(name->text());
    EXPECT_FALSE(name->isReadOnly());
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return storedName(1) == QLatin1String("Berlin B"); }))
        << "the typing offered back was not saved";
}

// A lock the cloud grants at once but answers 6 s late: the form stops
// waiting at 5 s, saves without the lease and is closed; the lease granted
// meanwhile goes back when its answer arrives, so the other device may edit
// the record.
TEST_F(CoEditingProgramTest, ALeaseGrantedAfterItsFormClosedGoesBack) {
    openItems();
    m_app->state().setTimerClock(&m_clock);
    m_view.resize(1400, 900);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }));

    m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::late(6000));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("Apricot"));
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return m_server.model().liveLease(cloud(), itemKey(1)) != nullptr; }))
        << "the cloud took no lock";
    m_clock.advance(5500ms);
    ASSERT_TRUE(closeButton());
    closeButton()->click();
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !browser()->state().selectedId.has_value(); }))
        << "the form did not close";
    EXPECT_EQ(storedName(1), QStringLiteral("Apricot"));

    EXPECT_TRUE(appMainSyncSpinUntil([&] { return m_server.model().liveLease(cloud(), itemKey(1)) == nullptr; }))
        << "the lease granted after the form closed stays held";
    FakeCloudTestClient other{QLatin1String(FakeCloudServer::kApiKey)};
    qint64 otherDevice = 0;
    ASSERT_NO_FATAL_FAILURE(signInOtherDevice(other, otherDevice));
    EXPECT_FALSE(otherLocks(other, otherDevice, 1).isEmpty()) << "the other device meets someone editing";
}

// A device quits while the cloud cannot take its record's lease back (the
// lease stays held for it), and is started again on the same file with the
// same preferences, the cloud reachable: the lease goes back after its
// first sync, without the record being edited again.
TEST_F(CoEditingProgramTest, ALeaseLeftAtAnOfflineQuitGoesBackAfterTheRestart) {
    const QString prefsFile = path(QStringLiteral("device.ini"));
    endProgram(m_app, m_session);
    m_app = startProgram(m_view, prefsFile);
    openItems();
    const QString file = m_session->path();
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }));
    retype(*name, QStringLiteral("Apricot"));
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return cloudName(1) == QLatin1String("Apricot"); }))
        << "the edit never reached the cloud";
    ASSERT_NE(m_server.model().liveLease(cloud(), itemKey(1)), nullptr) << "no lease was taken";

    m_server.setFault(QStringLiteral("cloud/unlock"),
                      FakeCloudFault::answer(503, R"({"ok": false, "error": "The cloud is busy; try later."})",
                                             "application/json")
                          .keep());
    m_view.close();
    endProgram(m_app, m_session);
    m_session.reset();
    ASSERT_NE(m_server.model().liveLease(cloud(), itemKey(1)), nullptr) << "the lease went back at the quit";
    m_server.clearFault(QStringLiteral("cloud/unlock"));

    m_app = startProgram(m_view, prefsFile);
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(file);
    m_session = std::make_shared<const DbSession>(db->path(), 1, db, QStringLiteral("Shop"));
    m_app->state().dbSession().set(m_session);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return m_server.model().liveLease(cloud(), itemKey(1)) == nullptr; }))
        << "the lease taken before the quit stays held";
}

// The builder's cloud edit mode switched off while the cloud takes 45 s to
// answer the structure publish: the mode lasts until the answer, and then
// the cloud's new structure version is this file's own, so the device's
// next edit goes to the cloud.
TEST_F(CoEditingProgramTest, TheCloudEditModeEndsWithThePublishAnswerAndTheStructureIsTheDevicesOwn) {
    openItems();
    m_app->state().setTimerClock(&m_clock);
    m_view.resize(1400, 900);
    m_view.show();
    BuilderPage* builder = showBuilder(*m_app, m_view);
    ASSERT_TRUE(builder) << "the builder did not show the table";
    builder::BuilderCloudEditController& editMode = builder->state().cloudEdit();
    QCheckBox* editSwitch = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeCloudEditMode(*builder, editSwitch));
    QObject answers;
    ASSERT_NO_FATAL_FAILURE(addTextField(m_view, QStringLiteral("City"), answers));
    Sqlite3Executor exec(*m_session->db());
    const auto localValue = [&](const QString& sql) {
        const auto rows = exec.rawQuery(sql);
        return rows.empty() ? QString() : rows.front().at(0).toText();
    };
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        return localValue(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('item') WHERE name = 'city'")) ==
               QLatin1String("1");
    })) << "the field was not added";

    m_server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::held());
    QTest::mouseClick(editSwitch, Qt::LeftButton);
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return m_server.heldCount(QStringLiteral("cloud/bootstrap")) == 1; }))
        << "the structure was not published";
    m_clock.advance(45s);
    appMainSyncSpinUntil([] { return false; }, 300);
    EXPECT_TRUE(editMode.maintenanceToggling()) << "the cloud edit mode ended before the publish was answered";
    m_server.releaseHeld(QStringLiteral("cloud/bootstrap"));
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] { return !editMode.maintenanceToggling() && !editMode.maintenanceEnabled().value_or(true); }))
        << "the cloud edit mode did not end with the answer";
    EXPECT_EQ(cloud().schemaVersion, 2);
    EXPECT_EQ(localValue(QStringLiteral("SELECT value FROM app_meta WHERE key = 'schema_version'")),
              QString::number(cloud().schemaVersion));

    // The device's own next edit goes to the cloud: it never meets its own
    // structure as another device's change.
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }));
    retype(*name, QStringLiteral("Apricot"));
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return storedName(1) == QLatin1String("Apricot"); }));
    syncNow();
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return cloudName(1) == QLatin1String("Apricot"); }))
        << "the edit after the publish never reached the cloud; the sync says "
        << qPrintable(localValue(QStringLiteral("SELECT value FROM app_meta WHERE key = 'cloud_sync_reason'")));
    EXPECT_FALSE(localValue(QStringLiteral("SELECT value FROM app_meta WHERE key = 'cloud_sync_reason'"))
                     .contains(QLatin1String("Cloud schema changed")));
}

}  // namespace
