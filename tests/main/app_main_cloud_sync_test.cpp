/*
 * Runs the whole program, window and all, against a loopback cloud server inside the test process.
 * Each test publishes a linked database file as the open one, drives the widgets by clicks and
 * keys, and then compares three places: what the window shows, what the local SQLite file holds,
 * and what the server's model or request log recorded. Program, server and test share one event
 * loop, so nearly every step is followed by a spin that pumps events until a condition holds.
 * Server faults are set just before the step they should hit, and counts of requests or changes
 * are taken before an action, because the logs run on through a test.
 */
#include "main/app_main.h"

#include "app_main_cloud_sync_fixture.h"

#include "app/app_router.h"
#include "app/app_state.h"
#include "app/cloud_sync_binding.h"
#include "application/builder/builder_cloud_edit_controller.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/form_items.h"
#include "application/calendar/calendar_repo.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session.h"
#include "core/prefs/memory_preference_store.h"
#include "core/prefs/settings_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "data/repositories/meta_repo.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/builder/edit_entity_dialog.h"
#include "presentation/features/calendar/calendar_readonly_view.h"
#include "presentation/features/entity_browser/center_view_toggle.h"
#include "presentation/features/entity_browser/create_record_confirm_dialog.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/features/entity_browser/entity_browser_top_bar.h"
#include "presentation/features/shell/cloud_details_dialog.h"
#include "presentation/features/shell/cloud_schema_resolve_dialog.h"
#include "presentation/features/shell/cloud_sync_badge.h"
#include "presentation/features/shell/entity_calendar_pane.h"
#include "presentation/features/shell/top_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_test_client.h"
#include "support/coro_wait.h"
#include "support/manual_timer_clock.h"
#include "support/modal_answerer.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Publishes the session first and moves to the browser afterwards, then reads the same sync
// session from two sides: the database session that owns it and the binding under the program's
// root. Comparing the pointers shows that the binding attached this very object and not a second
// one for the same file.
TEST_F(AppMainCloudSyncTest, TheSyncOfAnOpenedDatabaseReadsTheProgramsStoresAndRunsOnTheBrowser) {
    openLinkedDatabase();
    AppRouter& router = m_app->state().appRouter();
    router.go(QStringLiteral("/entities"));
    ASSERT_EQ(router.location().path(), QStringLiteral("/entities"));
    const std::shared_ptr<CloudSyncSession> sync = m_session->cloudSync();
    EXPECT_EQ(m_app->root()->cloudSyncBinding()->attachedSession(), sync);

    // The settings the program holds reach the sync service.
    const auto config = runToEnd(sync->service().loadConfig());
    ASSERT_FALSE(config.error);
    // Two layers are checked before the double dereference below: the outer value says the task
    // gave a result, the inner one that there are settings in it. Either one empty would make the
    // next line undefined behaviour, hence ASSERT and not EXPECT.
    ASSERT_TRUE(config.value && *config.value) << "the program gave the sync no settings";
    EXPECT_EQ((*config.value)->apiKey, QLatin1String(FakeCloudServer::kApiKey));

    EXPECT_TRUE(sync->coordinator().isActive());
    // The pass runs on the event loop, so its request shows up only while events are pumped. The
    // run number is read after this wait; by then at least one pass has started.
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !m_server.requestsTo(QStringLiteral("cloud/sync")).isEmpty(); }))
        << "no pass reached the server";
    EXPECT_GE(sync->coordinator().runNo(), 1);
    // Nothing is pumped between this move and the check below, so the coordinator has to stop
    // within go() itself. A stop put off to a later event would fail here.
    router.go(QStringLiteral("/db?mode=pick"));
    EXPECT_FALSE(sync->coordinator().isActive());
}

// A record deleted from the detail panel of the linked database's browser:
// the program takes the record's lease, deletes it and sends the delete, or
// leaves the record and says what stands in the way.
TEST_F(AppMainCloudSyncTest, ADeleteInTheLinkedDatabaseTakesTheLeaseAndSyncsOrSaysWhy) {
    // One row for each case, ids 1 to 6, so a record deleted in one case is not needed by another,
    // and the leases of the cases do not meet.
    openLinkedDatabase([](Sqlite3Executor& exec) {
        addItemTable(exec, QStringLiteral("(1, 'Apple'), (2, 'Pear'), (3, 'Kiwi'), (4, 'Plum'), (5, 'Fig'), (6, 'Lime')"));
    });
    // A second device of the same account.
    FakeCloudTestClient other{QLatin1String(FakeCloudServer::kApiKey)};
    qint64 otherDevice = 0;
    // The helper's own ASSERTs return only from the helper. This wrapper ends the test as well,
    // otherwise it would go on with device id 0.
    ASSERT_NO_FATAL_FAILURE(signInOtherDevice(other, otherDevice));

    ASSERT_NO_FATAL_FAILURE(showBrowser());
    const std::shared_ptr<CloudSyncSession> sync = m_session->cloudSync();
    FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
    // Filled at the end of each round from the program's own lock request. The fourth case needs
    // it to forge a lease of this device, so at least one round must have run before that case;
    // moved to the front it would stop at its ASSERT_GT.
    qint64 thisDevice = 0;

    const QString heldElsewhere = QStringLiteral("Record is being edited on another device.");
    const QString heldByAnEarlierRun = QStringLiteral(
        "An earlier edit on this device still holds this record in the cloud. The cloud frees it within a minute; "
        "try again then.");
    // `arrange` sets up the cloud before the record is selected, `deleted` picks which half of the
    // checks runs, and `shown` is read only when the delete is refused; for the cases that succeed
    // it stays empty.
    const struct {
        const char* name;
        qint64 id;
        std::function<void()> arrange;
        bool deleted;
        QString shown;
    } cases[] = {
        {"a record nobody holds", 1, [] {}, true, {}},
        {"a record the other device edits", 2,
         [&] {
             // The id goes to the server as text. In the reply, "locked" false means the asker got
             // the lease; the default of true makes a reply without that field count as a failure.
             const auto reply =
                 other.post(m_server.url(QStringLiteral("cloud/lock")),
                            {{"db_name", "shop"}, {"table", "item"}, {"id", "2"}, {"device_id", otherDevice}});
             ASSERT_FALSE(reply.json().value("locked", true)) << reply.body.toStdString();
         },
         false, heldElsewhere},
        {"a lease an earlier edit here still holds",
         3,
         [&] {
             // Taken through the program's own sync service, so this run knows the lease and the
             // delete is expected to go through. The next case writes a lease straight into the
             // server's model, past the service, and there the same device is expected to be
             // turned away.
             const auto taken = runToEnd(
                 sync->service().lockRecord(QStringLiteral("item"), SqlValue(qint64(3)), std::nullopt, std::nullopt));
             ASSERT_TRUE(taken.value && taken.value->has_value());
             ASSERT_FALSE((*taken.value)->locked);
         },
         true,
         {}},
        {"a lease of this device nobody here knows", 4,
         [&] {
             // Stops here if no earlier round has learnt the device id. With 0 the lease would
             // belong to no real device and the case would test something else.
             ASSERT_GT(thisDevice, 0);
             cloud.leases[FakeCloudModel::recordKey(QStringLiteral("item"), QStringLiteral("4"))] = {
                 thisDevice, QStringLiteral("lease-of-a-crashed-run"), m_server.model().now() + 60'000};
         },
         false, heldByAnEarlierRun},
        {"a slow answer to the lock",
         5,
         [&] { m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::delayed(800)); },
         true,
         {}},
        {"the cloud refuses the lock", 6,
         [&] {
             // The refusal carries its text in the JSON body, and the same sentence is expected in
             // the snack bar below, word for word and with nothing put around it.
             m_server.setFault(QStringLiteral("cloud/lock"),
                               FakeCloudFault::answer(503, R"({"ok": false, "error": "The cloud is busy; try later."})",
                                                      "application/json"));
         },
         false, QStringLiteral("The cloud is busy; try later.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // An ASSERT inside the arrange lambda leaves only the lambda, so the failure has to be
        // looked up here to stop the test. The same goes for the check after dismissSnackBars().
        if (testing::Test::HasFatalFailure()) return;
        EntityBrowserController* controller = browser();
        ASSERT_NE(controller, nullptr);
        waitForTask(controller->selectRow(SqlValue(c.id)));
        // Clears what the round before said. Without it the refusal of case 2 would still be
        // listed in case 3, which expects no message at all.
        dismissSnackBars();
        if (testing::Test::HasFatalFailure()) return;
        // Baselines for this round, taken after `arrange`, so the lock requests that cases 2 and 3
        // send themselves are not counted. With 4 lock requests logged here and 5 at the end, the
        // program asked once.
        const qsizetype locksBefore = m_server.requestsTo(QStringLiteral("cloud/lock")).size();
        const qsizetype changesBefore = cloud.changes.size();

        QToolButton* remove = nullptr;
        // The button is looked up anew on every turn, since the panel may build it only after the
        // record is selected. It must be visible and enabled before the click: click() on a
        // disabled button does nothing.
        ASSERT_TRUE(appMainSyncSpinUntil([&] {
            remove = m_view.findChild<QToolButton*>(QStringLiteral("detailPanelDelete"));
            return remove && remove->isVisible() && remove->isEnabled();
        })) << "the record's delete button is not there to press";
        remove->click();
        // Looked for only after click() has returned, so this confirmation must not run in a loop
        // of its own; if it did, click() would hold the test with nobody to answer. The search
        // goes through the children of every top-level widget, so it finds the button inside the
        // main window as well as in a window of its own.
        QPushButton* confirm = nullptr;
        ASSERT_TRUE(appMainSyncSpinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = w->findChild<QPushButton*>(QStringLiteral("detailPanelConfirmDelete"));
                    b && b->isVisible())
                    confirm = b;
            return confirm != nullptr;
        })) << "no confirmation was asked";
        confirm->click();

        const QString sql = QStringLiteral("SELECT id FROM item WHERE id = %1").arg(c.id);
        // Looks only at changes added since the baseline, and matches table, id and operation
        // together. Ids are text in the change log, so record 1 is compared as "1".
        const auto sentDelete = [&] {
            for (qsizetype i = changesBefore; i < cloud.changes.size(); ++i)
                if (cloud.changes[i].table == QLatin1String("item") && cloud.changes[i].id == QString::number(c.id) &&
                    cloud.changes[i].op == QLatin1String("delete"))
                    return true;
            return false;
        };
        if (c.deleted) {
            // The cloud is waited for first; the local row and the silence of the snack bars are
            // checked afterwards without another wait, so both must already hold once the delete
            // has arrived.
            ASSERT_TRUE(appMainSyncSpinUntil(sentDelete)) << "the delete never reached the cloud";
            Sqlite3Executor exec(*m_session->db());
            EXPECT_TRUE(exec.rawQuery(sql).empty());
            EXPECT_EQ(snackTexts(), QStringList());
        } else {
            // The wait for the message comes before the checks that nothing was deleted. The other
            // way round they would pass trivially, because the program would not have had time to
            // do anything.
            ASSERT_TRUE(appMainSyncSpinUntil([&] { return !snackTexts().isEmpty(); })) << "nothing was said";
            EXPECT_EQ(snackTexts(), QStringList{c.shown});
            Sqlite3Executor exec(*m_session->db());
            EXPECT_FALSE(exec.rawQuery(sql).empty());
            EXPECT_FALSE(sentDelete());
        }
        // One question to the cloud for the lease, never a loop of them.
        const QList<FakeCloudRequest> locks = m_server.requestsTo(QStringLiteral("cloud/lock"));
        // Counts the program's lock requests in this round, for successes and refusals alike. In
        // the slow case it also shows that the 800 ms delay does not lead to a second request.
        EXPECT_EQ(locks.size() - locksBefore, 1);
        // The last request is the program's own even in case 2, because the other device sent its
        // lock during `arrange`, before the delete was clicked.
        if (!locks.isEmpty()) thisDevice = locks.last().json().value("device_id", qint64(0));
    }
}

// In a database linked to the cloud, with the cloud edit mode off, the
// builder keeps no change of the structure on this device alone: a new
// field, the table's search fields and the table's deletion are refused
// with the reason shown, and nothing is written.
TEST_F(AppMainCloudSyncTest, AStructureChangeOutsideTheCloudEditModeIsRefusedWithItsReason) {
    openLinkedDatabase([](Sqlite3Executor& exec) { addItemTable(exec, QStringLiteral("(1, 'Apple')")); });
    // The window has to be shown: the builder's widgets are found by isVisible(), which is false
    // for each child of a hidden window.
    m_view.resize(1400, 900);
    m_view.show();
    Sqlite3Executor exec(*m_session->db());
    // Flattens the structure into one list so that a single comparison covers it: the table's real
    // columns, the described fields, the search fields and the version of the metadata. For the
    // table made above it begins "id", "name", "item:id", "item:name", "item:"; the last has
    // nothing after the colon because coalesce turns the missing search fields into an empty text.
    // The ORDER BY clauses keep the order from depending on how rows are stored.
    const auto structure = [&] {
        QStringList out;
        for (const QString& sql :
             {QStringLiteral("SELECT name FROM pragma_table_info('item') ORDER BY cid"),
              QStringLiteral("SELECT entity_key || ':' || name FROM meta_field ORDER BY entity_key, name"),
              QStringLiteral("SELECT entity_key || ':' || coalesce(search_fields, '') FROM meta_entity"),
              QStringLiteral("SELECT value FROM app_meta WHERE key = 'meta_version'")})
            for (const SqlRow& row : exec.rawQuery(sql)) out << row.at(0).toText();
        return out;
    };
    const QString refusal = QStringLiteral(
        "This database is linked to the cloud database \"shop\". Switch on Cloud edit mode before changing its "
        "structure, so that the change reaches the other devices.");
    // The table's menu of the builder's list, one of its entries chosen.
    BuilderPage* page = nullptr;
    // The watch for the menu is set before the key that opens it, since the menu runs a loop of
    // its own and the key click may not return until it has closed. `page` is captured by
    // reference and is null until the loop below sets it, so this may be called only from within a
    // case.
    const auto fromTableMenu = [&](QObject& owner, const QString& entry) {
        answerWhenShown(
            QStringLiteral("builderEntityMenu"),
            [entry](QWidget* w) {
                auto* menu = static_cast<QMenu*>(w);
                for (QAction* action : menu->actions())
                    if (action->text() == entry) menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            },
            owner);
        auto* list = page->findChild<QListView*>(QStringLiteral("builderEntityList"));
        // One row is required, so row 0 is surely the item table. These ASSERTs leave only the
        // lambda; the loop below asks HasFatalFailure() after each change.
        ASSERT_TRUE(list && list->model() && list->model()->rowCount() == 1);
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Menu);
    };
    const struct {
        const char* name;
        std::function<void(QObject&)> change;
    } cases[] = {
        {"a new field", [&](QObject& answers) { addTextField(m_view, QStringLiteral("City"), answers); }},
        {"the table's search fields",
         [&](QObject& owner) {
             // Set before the menu is opened, because the dialog can come up while the menu's key
             // press is still being handled. The answer picks two search fields where none were
             // chosen, so Save has a real change to refuse.
             answerWhenShown(
                 QStringLiteral("editEntityDialog"),
                 [](QWidget* dialog) {
                     static_cast<EditEntityDialog*>(dialog)->setSearchFields({QStringLiteral("id"), QStringLiteral("name")});
                     dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
                 },
                 owner);
             fromTableMenu(owner, QStringLiteral("Edit"));
         }},
        {"the table's deletion",
         [&](QObject& owner) {
             // Asked or not, the deletion is confirmed.
             answerWhenShown(
                 QStringLiteral("builderConfirmDialog"),
                 [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click(); },
                 owner);
             fromTableMenu(owner, QStringLiteral("Delete"));
         }},
    };
    // Taken once, before all cases, and compared after each of them, so a change left behind by
    // one case cannot become the baseline of the next.
    const QStringList before = structure();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case, as the banner of the last refusal belongs to the old one.
        // The check that the new banner is hidden matters for the wait further down: an old
        // message still showing would end it at once, and its text is the same in all three cases.
        page = showBuilder(*m_app, m_view);
        ASSERT_TRUE(page) << "the builder did not show the table";
        auto* banner = page->findChild<QLabel*>(QStringLiteral("builderErrorBanner"));
        ASSERT_TRUE(banner);
        ASSERT_FALSE(banner->isVisible()) << banner->text().toStdString();
        // Owns the timers of this round's watches and takes them along at the end of the round. A
        // watch that never fired, such as the one for a confirmation that was not asked, therefore
        // cannot answer a dialog of a later case.
        QObject answers;
        c.change(answers);
        if (testing::Test::HasFatalFailure()) return;
        // EXPECT, so that the structure is still compared when no message appears: a silent
        // refusal and a silent change are different failures.
        EXPECT_TRUE(appMainSyncSpinUntil([&] { return banner->isVisible(); })) << "nothing was said";
        EXPECT_EQ(banner->text(), refusal);
        EXPECT_EQ(structure(), before);
    }
}

// Two devices of one account on the cloud database "shop". This one has a
// record's form open, and an edit of it waits unsent (the cloud turned its
// sync away) when the other device adds a field in the cloud edit mode and
// publishes. This one's next sync meets the new structure; the user takes
// Resolve from the top bar's cloud mark. Without the database opened again,
// the open form and the grid show the new field, and a value typed into it
// is saved.
TEST_F(AppMainCloudSyncTest, AfterResolveTheOpenFormAndGridShowAFieldAnotherDeviceAdded) {
    FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
    // The cloud holds the rows both devices have.
    for (const auto& [id, name] : {std::pair{1, "Apple"}, std::pair{2, "Pear"}})
        m_server.model().applyChange(cloud, 0, QStringLiteral("item"), QString::number(id), QStringLiteral("upsert"),
                                     {{"id", id}, {"name", name}});
    // Used for both devices' files, so they start with the same rows and the same structure, at
    // schema version 1 as the fixture writes it.
    const auto items = [](Sqlite3Executor& exec) { addItemTable(exec, QStringLiteral("(1, 'Apple'), (2, 'Pear')")); };
    openLinkedDatabase(items);
    m_view.resize(1400, 900);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    CloudSyncService& service = m_session->cloudSync()->service();
    // The first sync must be over before the server is told to refuse syncs below. Otherwise the
    // refusal might hit that first pass, and the device would never have been in step with the
    // cloud.
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] { return service.syncState().read(QStringLiteral("cloud_sync_state")) == QStringLiteral("ok"); }))
        << "the first sync did not end";
    Sqlite3Executor exec(*m_session->db());
    // First column of the first row as text, or a null string when there is no row. The waits
    // below can thus poll for a value that is not there yet.
    const auto value = [](Sqlite3Executor& on, const QString& sql) {
        const auto rows = on.rawQuery(sql);
        return rows.empty() ? QString() : rows.front().at(0).toText();
    };
    // Meant for COUNT queries, which return a row even when nothing matches; front() would not
    // hold on an empty result. A result that is no integer gives -1, which equals none of the
    // counts waited for.
    const auto count = [](Sqlite3Executor& on, const QString& sql) {
        return on.rawQuery(sql).front().at(0).toInteger().value_or(-1);
    };

    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name) << "the record form did not open";
    // The grid's columns (their titles are painted by the grid's own header).
    const auto gridColumns = [&] {
        // Hidden grids are skipped, and -1 stands for no visible grid. It cannot pass for a column
        // count, neither in the check for more than 0 nor in the later comparison with one column
        // more.
        for (QWidget* grid : m_view.findChildren<QWidget*>(QStringLiteral("entityBrowserGrid"))) {
            auto* view = grid->isVisible() ? grid->findChild<QTableView*>() : nullptr;
            if (view && view->model()) return view->model()->columnCount();
        }
        return -1;
    };
    const int columnsBefore = gridColumns();
    ASSERT_GT(columnsBefore, 0) << "no grid is shown";
    // Set before the edit and kept until cleared, so each sync that follows the edit is refused
    // and the edit stays in sync_log as unsent. Set after the edit, the first sync might already
    // have carried it away.
    m_server.setFault(QStringLiteral("cloud/sync"),
                      FakeCloudFault::answer(503, R"({"ok": false, "error": "The cloud is busy; try later."})",
                                             "application/json")
                          .keep());
    retype(*name, QStringLiteral("Apricot"));
    // Both halves are needed: the name in the table shows that the edit was stored, the unsent row
    // in sync_log that it is still waiting. Only then can the structure change meet an edit on its
    // way.
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        return value(exec, QStringLiteral("SELECT name FROM item WHERE id = 1")) == QLatin1String("Apricot") &&
               count(exec, QStringLiteral("SELECT COUNT(*) FROM sync_log WHERE sent = 0")) > 0;
    })) << "the edit was not kept to be sent";

    // The other device: a program of its own (preferences, keyring, copy
    // of the database). This one's sync session is made already and keeps
    // reading its own stores.
    QWidget otherView;
    otherView.resize(1400, 900);
    std::unique_ptr<AppMain> other = startProgram(otherView);
    const std::shared_ptr<const DbSession> otherSession = linkedFile(items, QStringLiteral("shop_other_device.bq"));
    // A scope guard that ends the other program however the test leaves, failed ASSERTs included.
    // A unique_ptr calls its deleter only for a non-null pointer, so the address of the view
    // serves as a token and the deleter ignores it. It is declared after the view, the program and
    // the session, and so runs before any of them is destroyed.
    const std::unique_ptr<void, std::function<void(void*)>> endOther(
        &otherView, [&](void*) { endProgram(other, otherSession); });
    other->state().dbSession().set(otherSession);
    otherView.show();
    BuilderPage* builder = showBuilder(*other, otherView);
    ASSERT_TRUE(builder) << "the other device's builder did not show the table";
    builder::BuilderCloudEditController& editMode = builder->state().cloudEdit();
    QCheckBox* editSwitch = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeCloudEditMode(*builder, editSwitch)) << "on the other device";
    // Must outlive the wait below: the timer that answers the new field dialog belongs to it, and
    // destroying it early would leave the dialog unanswered.
    QObject answers;
    ASSERT_NO_FATAL_FAILURE(addTextField(otherView, QStringLiteral("City"), answers));
    Sqlite3Executor otherExec(*otherSession->db());
    // The label typed is "City", the column looked for is 'city': the program makes the column
    // name from the label. The mode is ended only once the column exists, so the publication has
    // the field in it.
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        return count(otherExec, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('item') WHERE name = 'city'")) ==
               1;
    })) << "the other device did not add the field";
    // The second click on the switch ends the mode, and that publishes. The cloud goes to version
    // 2 while this device's file still says 1. An unknown mode counts as still on here, by
    // value_or(true), so the wait does not end before the program knows that the mode is off.
    QTest::mouseClick(editSwitch, Qt::LeftButton);
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] {
            return cloud.schemaVersion == 2 && !editMode.maintenanceToggling() &&
                   !editMode.maintenanceEnabled().value_or(true);
        }))
        << "the other device did not publish the structure";

    // This device's next sync meets the new structure with the edit unsent.
    m_server.clearFault(QStringLiteral("cloud/sync"));
    // A window may hold more than one top bar, and only the visible one has the mark a user could
    // click.
    TopBar* bar = nullptr;
    for (TopBar* shown : m_view.findChildren<TopBar*>())
        if (shown->isVisible()) bar = shown;
    ASSERT_TRUE(bar);
    // The visible mark alone is not enough, since the refused syncs before may have shown one too.
    // The reason must be the structure change, or the details would open without Resolve.
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] {
            return bar->cloudBadge()->isVisible() && CloudDetailsDialog::isSchemaChangeBlock(bar->cloudState().reason);
        }))
        << "the top bar does not show the structure change";
    QTest::mouseClick(bar->cloudBadge(), Qt::LeftButton);
    CloudDetailsDialog* details = nullptr;
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        details = bar->findChild<CloudDetailsDialog*>();
        return details && details->isVisible() && details->resolveButton();
    })) << "the details offer no Resolve";
    // Resolve takes two steps: this button opens the guide, and only the guide's own button starts
    // the update of the database.
    details->resolveButton()->click();
    CloudSchemaResolveDialog* guide = nullptr;
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        guide = bar->findChild<CloudSchemaResolveDialog*>();
        return guide && guide->isVisible();
    }));
    guide->resolveButton()->click();
    ASSERT_TRUE(appMainSyncSpinUntil(
        [&] { return value(exec, QStringLiteral("SELECT value FROM app_meta WHERE key = 'schema_version'")) == QLatin1String("2"); }))
        << "the database was not updated from the cloud";

    // Compares the session objects and not the file paths, so closing and reopening the same file
    // would be noticed too.
    EXPECT_EQ(m_app->state().dbSession().value(), m_session) << "the database was opened again";
    QLineEdit* city = nullptr;
    // The selection is checked along with the editor: the new field has to appear in the form of
    // record 1, which was open all the time, and not because some other record was shown.
    EXPECT_TRUE(appMainSyncSpinUntil(
        [&] {
            city = m_view.findChild<QLineEdit*>(QStringLiteral("editor:city"));
            return city && city->isVisible() && browser()->state().selectedId == SqlValue(qint64(1));
        }))
        << "the open form lacks the new field";
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return gridColumns() == columnsBefore + 1; }))
        << "the grid lacks the new field: " << gridColumns() << " columns, " << columnsBefore << " before";
    // The waits above only record a failure and go on, so `city` may still be null or hidden here.
    // The lines below dereference it.
    ASSERT_TRUE(city && city->isVisible());
    city->setFocus();
    QTest::keyClicks(city, QStringLiteral("Berlin"));
    QTest::keyClick(city, Qt::Key_Tab);
    EXPECT_TRUE(appMainSyncSpinUntil(
        [&] { return value(exec, QStringLiteral("SELECT city FROM item WHERE id = 1")) == QLatin1String("Berlin"); }))
        << "the value typed into the new field was not saved";
    // The edit made before the structure changed has to survive the update. Had the cloud's row
    // simply replaced the local one, the name would be "Apple" again.
    EXPECT_EQ(value(exec, QStringLiteral("SELECT name FROM item WHERE id = 1")), QStringLiteral("Apricot"));
}

// "Publish template" in the builder, the account signed in on the loopback
// server (a custom server, not the vendor's): the form proposes the
// database's title, the template reaches the server's catalog; without the
// password the program says what to fill in and sends nothing.
TEST_F(AppMainCloudSyncTest, PublishingATemplateOnACustomServerWorksOrSaysWhatIsMissing) {
    const QString published = QStringLiteral("Template published to the private catalog.");
    const QString needsAccount = QStringLiteral(
        "Publishing needs a cloud account: fill in the server address, API key, e-mail and password under Cloud in "
        "Settings, then publish again.");
    // The order counts: the second case removes the password from the credential store and nothing
    // puts it back, so the case that needs the account has to come first.
    const struct {
        const char* name;
        bool withPassword;
        QString shown;
        bool reachesCatalog;
    } cases[] = {
        {"the account signed in", true, published, true},
        {"no password stored", false, needsAccount, false},
    };
    openLinkedDatabase(
        [](Sqlite3Executor& exec) {
            // The names at hand differ on purpose of the checks below: the file is studio_1.bq,
            // the fixture's session is titled "Shop", and the stored title is "Studio". The form
            // must propose "Studio" and the code "studio", so neither the session's title nor the
            // full file name will do.
            addItemTable(exec, QStringLiteral("(1, 'Apple')"));
            exec.rawInsert(QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('db_title', 'Studio')"), {});
        },
        QStringLiteral("studio_1.bq"));
    m_app->state().builderEnabled().setEnabled(true);
    AppRouter& router = m_app->state().appRouter();
    router.go(QStringLiteral("/builder"));
    ASSERT_EQ(router.location().path(), QStringLiteral("/builder"));

    // Answers the program's modal questions as they come: the form is sent
    // as proposed, the database is left unbound.
    QString proposedCode;
    QString proposedTitle;
    int formsShown = 0;
    // Repeats through both cases and is never stopped, unlike the one-shot watch of the fixture.
    // It is declared after the variables its lambda writes to, so it is destroyed before them.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (w->objectName() == QLatin1String("templatePublishDialog")) {
                // Counted and read before the click, since the click may close the dialog. The
                // return after the click leaves the loop at once; the list of top-level widgets
                // may be out of date by then.
                ++formsShown;
                proposedCode = w->findChild<QLineEdit*>(QStringLiteral("publishUid"))->text();
                proposedTitle = w->findChild<QLineEdit*>(QStringLiteral("publishName"))->text();
                w->findChild<QPushButton*>(QStringLiteral("publishButton"))->click();
                return;
            }
            if (w->objectName() == QLatin1String("templateBindDialog")) {
                w->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                return;
            }
        }
    });
    answerer.start(20);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The password is taken away while the program runs, so the program has to read the store
        // when it publishes and may not rely on what it read at the start.
        if (!c.withPassword) waitForTask(m_app->credentials().remove(CredentialStore::kCloudPass));
        // Removes the template of the case before. Otherwise the second case would find "studio"
        // in the catalog although nothing was sent.
        m_server.model().templates.clear();
        dismissSnackBars();
        if (testing::Test::HasFatalFailure()) return;
        const qsizetype publishesBefore = m_server.requestsTo(QStringLiteral("templates/publish")).size();
        formsShown = 0;
        QPushButton* publish = nullptr;
        ASSERT_TRUE(appMainSyncSpinUntil([&] {
            publish = m_view.findChild<QPushButton*>(QStringLiteral("builderPublishTemplate"));
            return publish && publish->isVisible() && publish->isEnabled();
        })) << "the builder shows no usable publish button";
        publish->click();
        // A message alone may come while the work is still going on; the button enabled again
        // marks its end. Only then are the requests counted, so a late one cannot slip past the
        // check.
        ASSERT_TRUE(appMainSyncSpinUntil([&] { return !snackTexts().isEmpty() && publish->isEnabled(); }))
            << "nothing was said";
        EXPECT_EQ(snackTexts(), QStringList{c.shown});
        // Expected in both cases: the form is shown even when the password is missing. The count
        // also vouches for the two texts below, which are not reset between the cases and must
        // come from this round's form.
        EXPECT_EQ(formsShown, 1);
        EXPECT_EQ(proposedCode, QStringLiteral("studio"));
        EXPECT_EQ(proposedTitle, QStringLiteral("Studio"));
        EXPECT_EQ(m_server.requestsTo(QStringLiteral("templates/publish")).size() - publishesBefore,
                  c.reachesCatalog ? 1 : 0);
        const auto entry = m_server.model().templates.find(QStringLiteral("studio"));
        // ASSERT because the entry is dereferenced below when one is expected; the end iterator
        // must not get that far.
        ASSERT_EQ(entry != m_server.model().templates.end(), c.reachesCatalog);
        if (c.reachesCatalog) {
            EXPECT_EQ(entry->second.visibility, QStringLiteral("private"));
            EXPECT_EQ(entry->second.name, QStringLiteral("Studio"));
        }
    }
}

// A name typed and left with Tab, the window closed at once, against a
// server that answers the lease late: the window stays until the edit is
// stored and the record's lease given back, and only then closes (the host
// ends the app right there).
TEST_F(AppMainCloudSyncTest, ClosingRightAfterAnEditSavesItAndGivesTheLeaseBack) {
    openLinkedDatabase([](Sqlite3Executor& exec) { addItemTable(exec, QStringLiteral("(1, 'Apple'), (2, 'Pear')")); });
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    // Set before the edit, so the lease the edit asks for takes 1500 ms. That is what keeps the
    // edit unfinished at the moment the window is told to close.
    m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::delayed(1500).keep());
    QLineEdit* name = showRecord(1);
    // showRecord() waits for the editor to be visible, not for its text. Typing before "Apple" has
    // arrived could be overwritten by the value being loaded.
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }))
        << "the record form did not show the name";
    retype(*name, QStringLiteral("Apricot"));

    m_view.close();
    // Checked right after close() with no events pumped in between, so the program must refuse the
    // close at once and finish it by itself later.
    EXPECT_TRUE(m_view.isVisible()) << "the window closed with the edit unsaved";
    // This drops the database session and the program the moment the window is hidden, so work put
    // off until after the close would be lost. The program is gone afterwards, but m_session still
    // holds the database for the checks below.
    ASSERT_TRUE(endsWhenTheWindowCloses(40000)) << "the window never closed";
    Sqlite3Executor exec(*m_session->db());
    EXPECT_EQ(exec.rawQuery(QStringLiteral("SELECT name FROM item WHERE id = 1")).front().at(0).toText(),
              QStringLiteral("Apricot"));
    FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
    // A null pointer means that nobody holds a live lease on the record, so this device has given
    // its own back and not merely stopped renewing it in the view.
    EXPECT_EQ(m_server.model().liveLease(cloud, FakeCloudModel::recordKey(QStringLiteral("item"), QStringLiteral("1"))),
              nullptr)
        << "the record stays leased";
}

// A device that quit while the cloud refused to take its record's lease
// back (the lease stays held for it in the cloud), started again on the
// same file with the same stores: its edit of that record is its own, not
// "an earlier edit on this device"; the edit is stored and sent, and once it
// rests the lease goes back, so another device may edit the record.
TEST_F(AppMainCloudSyncTest, AfterARestartTheDevicesEarlierLeaseIsItsOwn) {
    using namespace std::chrono_literals;
    const QString prefsFile = path(QStringLiteral("device.ini"));
    // SetUp has already started a program on this view with preferences kept in memory. It is
    // ended before its replacement is made on the same view; no database is open yet, so there is
    // no session to close.
    endProgram(m_app, m_session);
    m_app = startProgram(m_view, prefsFile);
    openLinkedDatabase([](Sqlite3Executor& exec) { addItemTable(exec, QStringLiteral("(1, 'Apple'), (2, 'Pear')")); });
    // Kept apart because m_session is reset before the file is opened again.
    const QString file = m_session->path();
    FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
    const QString key = FakeCloudModel::recordKey(QStringLiteral("item"), QStringLiteral("1"));
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    // Only giving the lease back is refused. Taking it and syncing still work, so the edit of the
    // first run is stored in the usual way while its lease stays in the cloud.
    m_server.setFault(QStringLiteral("cloud/unlock"),
                      FakeCloudFault::answer(503, R"({"ok": false, "error": "The cloud is busy; try later."})",
                                             "application/json")
                          .keep());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }))
        << "the record form did not show the name";
    retype(*name, QStringLiteral("Apricot"));
    m_view.close();
    // The refused unlock must not hold the window forever. The program is ended separately below,
    // once the window has gone.
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return !m_view.isVisible(); })) << "the window never closed";
    // The program ends, its database closed with it.
    endProgram(m_app, m_session);
    m_session.reset();
    // Two preconditions of the second half. The lease must still be live, or the restarted device
    // would simply take a new one; and an unlock must have been tried, or the first run left the
    // lease for another reason than the refusal.
    ASSERT_NE(m_server.model().liveLease(cloud, key), nullptr) << "the lease went back; nothing to take up again";
    ASSERT_FALSE(m_server.requestsTo(QStringLiteral("cloud/unlock")).isEmpty()) << "the lease was never given back";
    m_server.clearFault(QStringLiteral("cloud/unlock"));

    // The same device started again on the same file.
    m_app = startProgram(m_view, prefsFile);
    // Set before the database is published, so the record screens opened on it use this clock from
    // the start. The first run had the real one.
    m_app->state().setTimerClock(&m_clock);
    // Opened by its path, not through the fixture's linkedFile(), which starts from an empty file
    // and would lose the edit and everything else the first run stored.
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(file);
    m_session = std::make_shared<const DbSession>(db->path(), 1, db, QStringLiteral("Shop"));
    m_app->state().dbSession().set(m_session);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    dismissSnackBars();
    name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apricot"); }))
        << "the record form did not show the name stored before the restart";
    retype(*name, QStringLiteral("Apricot pie"));
    Sqlite3Executor exec(*m_session->db());
    // Every snack bar shown while the edit goes its way: a refusal shows
    // only for a while.
    QStringList shown;
    // Wraps a condition so that each poll also notes the snack bars of that moment. A look at the
    // end only could miss a refusal that had already gone. Each text is noted once, and `done` is
    // copied so that the returned function does not depend on the argument living on.
    const auto noting = [&](const std::function<bool()>& done) {
        return [&, done] {
            for (const QString& text : snackTexts())
                if (!shown.contains(text)) shown << text;
            return done();
        };
    };
    const auto stored = [&] {
        return exec.rawQuery(QStringLiteral("SELECT name FROM item WHERE id = 1")).front().at(0).toText() ==
               QLatin1String("Apricot pie");
    };
    EXPECT_TRUE(appMainSyncSpinUntil(noting(stored))) << "the edit was not stored";
    // The row pointer is null when the cloud has no such record, and a missing name counts as
    // empty, so the poll waits in both cases instead of failing.
    const auto sentToCloud = [&] {
        const FakeCloudModel::Row* row = m_server.model().row(cloud, QStringLiteral("item"), QStringLiteral("1"));
        return row && row->data.value("name", std::string()) == "Apricot pie";
    };
    EXPECT_TRUE(appMainSyncSpinUntil(noting(sentToCloud))) << "the edit never reached the cloud";
    // Covers both waits above: neither the storing nor the sending may have shown any message, the
    // one about an earlier edit on this device included.
    EXPECT_EQ(shown, QStringList());

    // The edit rests: the lease goes back, and the other device may edit.
    m_clock.advance(16s);
    // Virtual time jumped 16 seconds at once, but giving the lease back is a request to the server
    // and needs the event loop, so its effect is waited for.
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return m_server.model().liveLease(cloud, key) == nullptr; }))
        << "the record stays leased";
    FakeCloudTestClient other{QLatin1String(FakeCloudServer::kApiKey)};
    qint64 otherDevice = 0;
    ASSERT_NO_FATAL_FAILURE(signInOtherDevice(other, otherDevice));
    const auto lock = other.post(m_server.url(QStringLiteral("cloud/lock")),
                                 {{"db_name", "shop"}, {"table", "item"}, {"id", "1"}, {"device_id", otherDevice}});
    EXPECT_FALSE(lock.json().value("locked", true)) << "the other device meets someone editing: "
                                                     << lock.body.toStdString();
}

// A new record, from the table's "+" or a calendar day's, against a server
// that takes the device's registration and never answers: the form waits a
// bounded time (virtual here), then stores the record with what was typed,
// as when the server refuses. Closing the form meanwhile waits for that
// store and asks nothing: the form closes once the record is stored.
class AppMainCloudCreateTest : public AppMainCloudSyncTest, public ::testing::WithParamInterface<const char*> {};

// Both ways of creating a record meet at the form; only the opening steps depend on the parameter.
// Time on the record screens stands still until the test moves it, so the state before and after
// the end of the wait can be checked separately.
TEST_P(AppMainCloudCreateTest, ANewRecordIsStoredWhileTheServerHangsOnTheRegistration) {
    using namespace std::chrono_literals;
    // The same table serves both parameters. It needs a date field because the calendar places
    // records by `starts_at`. The calendar view is created before the source, as the source is
    // stored with what createCalendarView() returns.
    openLinkedDatabase([](Sqlite3Executor& exec) {
        MetaRepo(exec).ensureSchema();
        exec.rawUpdate(QStringLiteral("CREATE TABLE visit (id INTEGER PRIMARY KEY, name TEXT, starts_at TEXT)"));
        exec.rawUpdate(
            QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                           "VALUES ('visit', 'visit', 'Visits', 'id', 'name');"
                           "INSERT INTO meta_field(entity_key, name, label, type, sort_order) "
                           "VALUES ('visit', 'id', 'Id', 'int', 0), ('visit', 'name', 'Name', 'text', 1), "
                           "('visit', 'starts_at', 'Starts', 'datetime', 2)"));
        CalendarRepo calendars(exec);
        CalendarSourceMeta source;
        source.entityKey = QStringLiteral("visit");
        source.startField = QStringLiteral("starts_at");
        source.titleTemplate = QStringLiteral("{{name}}");
        calendars.upsertCalendarSource(std::nullopt, calendars.createCalendarView(QStringLiteral("Visits")), source);
    });
    m_app->state().setTimerClock(&m_clock);
    m_view.resize(1200, 800);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    // The device was registered before; now the server holds every touch
    // and registration without an answer.
    const auto registered = runToEnd(m_session->cloudSync()->service().ensureDeviceRegistration());
    // The registration must have succeeded before the server falls silent. The hang then hits a
    // device that is already known, and setting the silence earlier would leave this very call
    // without an answer.
    ASSERT_TRUE(registered.value && registered.value->has_value()) << "the device did not register";
    m_server.setFault(QStringLiteral("cloud/device_touch"), FakeCloudFault::silent().keep());
    m_server.setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::silent().keep());
    auto* page = m_view.findChild<EntityBrowserPage*>();
    ASSERT_TRUE(page);
    Sqlite3Executor exec(*m_session->db());
    // The name is bound as a parameter, so typed text with quotes would do no harm. The count
    // tells three states apart: 0 not stored, 1 stored, more than 1 stored twice.
    const auto visitsNamed = [&](const QString& name) {
        return exec.rawQuery(QStringLiteral("SELECT COUNT(*) FROM visit WHERE name = ?"), {name})
            .front()
            .at(0)
            .toInteger()
            .value_or(-1);
    };

    const bool fromTable = QLatin1String(GetParam()) == QLatin1String("table");
    const QString typed = fromTable ? QStringLiteral("Typed in the table") : QStringLiteral("Typed in the calendar");
    if (fromTable) {
        QTest::mouseClick(page->topBar()->createButton(), Qt::LeftButton);
    } else {
        QToolButton* segment = page->centerToggle()->segment(CenterViewMode::calendar);
        QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
        CalendarReadonlyView* calendar = nullptr;
        ASSERT_TRUE(appMainSyncSpinUntil([&] {
            // The pane is null until it has been built, and a view may come before its data, so
            // each turn starts again from the page. The loop ends only when a calendar view is
            // there and no longer loading; its value is dereferenced right below.
            auto* pane = dynamic_cast<EntityCalendarPane*>(page->calendarPane());
            calendar = pane ? pane->view() : nullptr;
            return calendar && calendar->controller().view() && !calendar->controller().loading();
        })) << "the calendar did not show its view";
        // What a day's "+" does.
        calendar->onCreateAt(*calendar->controller().view(), DateTimeValue::nowLocal(), std::nullopt);
        // The calendar asks for a confirmation before it opens the form, which the table's button
        // does not.
        CreateRecordConfirmDialog* confirm = nullptr;
        ASSERT_TRUE(appMainSyncSpinUntil([&] {
            confirm = page->findChild<CreateRecordConfirmDialog*>();
            return confirm && confirm->isVisible();
        }));
        QTest::mouseClick(confirm->createButton(), Qt::LeftButton);
    }
    QLineEdit* name = nullptr;
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        name = m_view.findChild<QLineEdit*>(QStringLiteral("editor:name"));
        // The draft must exist in the controller as well as the editor on the screen, because an
        // editor named "name" could also belong to a stored record's form.
        return browser()->state().draftRecord && name && name->isVisible();
    })) << "the form of the new record did not open";
    name->setFocus();
    QTest::keyClicks(name, typed);
    QTest::keyClick(name, Qt::Key_Tab);
    // Closing is tried only once the controller has the typed text. A draft without typed data has
    // nothing to keep, and closing it would prove nothing.
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return browser()->draftHasTypedData(); }));
    // The server is silent and the virtual clock has not moved, so neither an answer nor the end
    // of the wait can have stored the record yet.
    EXPECT_EQ(visitsNamed(typed), 0) << "stored before the registration ended or its wait ran out";

    // Closing the form now waits for the store on its way; the record stays.
    auto* close = m_view.findChild<QToolButton*>(QStringLiteral("detailPanelClose"));
    ASSERT_TRUE(close);
    // In place before the close button is clicked, because a modal question would hold the click
    // until it is answered. Its counter is read at the end to show that no question came.
    ModalAnswerer keep("cancelButton");
    close->click();
    ManualTimerClock::settle();
    EXPECT_TRUE(browser()->state().draftRecord.has_value()) << "the typed record was dropped";

    // The wait runs out: the record is stored with what was typed, and the
    // form closes as asked, with no question.
    m_clock.advance(5500ms);
    // Polls for exactly 1: the store that was under way and the request to close may not each
    // write a row of their own.
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return visitsNamed(typed) == 1; }))
        << "the record was not stored while the server hung";
    // Both have to be empty. The draft gone alone might mean that the stored record was now
    // selected, with its form still open.
    EXPECT_TRUE(appMainSyncSpinUntil([&] {
        return !browser()->state().selectedId.has_value() && !browser()->state().draftRecord.has_value();
    })) << "the form did not close once the record was stored";
    EXPECT_EQ(keep.asked, 0) << "a record being stored was asked about as if it could not be stored";
    // The server answers again before TearDown, which waits for the session to close.
    m_server.clearFault(QStringLiteral("cloud/device_touch"));
    m_server.clearFault(QStringLiteral("cloud/device_register"));
}

// Runs the test twice, and the strings serve two ends: they name the test runs and choose the path
// inside the test. There, anything other than "table" takes the calendar's way, so a third value
// needs a branch of its own. Test names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(From, AppMainCloudCreateTest, ::testing::Values("table", "calendar"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
