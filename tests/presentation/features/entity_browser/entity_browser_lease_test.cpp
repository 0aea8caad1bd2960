/*
 * Checks how the browser's controller asks for, renews and gives back the edit lease of a record
 * in a linked cloud database, and what it shows when the lease is refused. The controller works
 * through a real sync session and service against a fake server, while a plain client plays the
 * second device. Account, link and credentials are set up first, because coediting() builds the
 * session and controller from them at its first call. Timers follow a manual clock moved by
 * advance(), but requests take real time, so tests also spin the loop before they count requests
 * by path.
 */
#include "entity_browser_page_fixture.h"

#include "application/cloud/cloud_sync_session.h"
#include "application/cloud/memory_credential_store.h"
#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/record_form/field_editor.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/fake_cloud_test_client.h"
#include "support/manual_timer_clock.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The toast and lockBlockMessage must both give exactly this text.
const QString kBrowserLockedText = QStringLiteral("Record is being edited on another device.");

// The browser over a database linked to the loopback cloud database "shop",
// its sync session (active, as on the browser's route) and its timers in
// virtual time; a second device of the same account on a plain client.
class EntityBrowserLeaseTest : public EntityBrowserPageTest {
protected:
    void SetUp() override {
        EntityBrowserPageTest::SetUp();
        m_server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        m_server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        // This row is the link to the cloud database; the test without a link deletes it.
        exec().rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop')"));
        // The cloud database's structure version: no pass rebuilds the file.
        exec().rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('schema_version', '1')"));
        m_prefs.setString(QStringLiteral("cloud_api_url"), m_server.apiBase());
        m_prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        // The store writes asynchronously, so both writes are awaited before a session can need
        // them.
        waitForTask(m_credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(m_credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));

        // The second device signs in to the same account but registers an install id of its own,
        // so the server gives it a separate device id and its leases count as another device's.
        const auto login = m_other.post(m_server.url(QStringLiteral("auth/login")),
                                        {{"email", "ann@example.org"}, {"password", "secret"}});
        ASSERT_EQ(login.status, 200);
        m_other.setToken(QString::fromStdString(login.json()["token"].get<std::string>()));
        m_otherDevice = m_other.post(m_server.url(QStringLiteral("cloud/device_register")), {{"install_id", "other"}})
                            .json()
                            .value("device_id", qint64(0));
        // A reply without a device id reads as 0, which is refused here.
        ASSERT_GT(m_otherDevice, 0);
    }
    // Goes from the user to what it uses: page, controller, session, then the base fixture with
    // the database. The controller holds a plain pointer to the session's coordinator, so it has
    // to go while the session is still there.
    void TearDown() override {
        delete m_page;
        m_page = nullptr;
        m_controller.reset();
        if (m_session) waitForTask(m_session->close());
        EntityBrowserPageTest::TearDown();
    }

    // The controller over the sync session, made once and initialised.
    EntityBrowserController& coediting() {
        // Built at the first call, so a test can still change the link or take leases elsewhere
        // before it. It fills m_controller, which the page of these tests works on too.
        if (!m_controller) {
            CloudSyncService::Options options;
            options.prefs = &m_prefs;
            options.credentials = &m_credentials;
            options.logFolder = dir().path();
            m_session = std::make_shared<CloudSyncSession>(
                std::make_unique<CloudSyncService>(Sqlite3Executor(db()), dbPath(), std::move(options)),
                CloudSyncSession::Options{&m_clock});
            // The controller and the session run on the same manual clock, so one advance() moves
            // the lease timers and the sync timers together.
            m_controller = std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
                BrowserRecordStore(*m_entityRepo), TableViewChoices(*m_presetRepo, *m_uiState), m_registry,
                BrowserReads(m_reader, *m_entityRepo), QStringLiteral("item"),
                std::make_shared<const EntityBrowserMessages>(), [this](const QString& text) { m_toasts << text; },
                &m_session->coordinator(), nullptr, m_session, &m_clock});
            // Connected before init(), so that the states published during the start are recorded
            // as well.
            QObject::connect(m_controller.get(), &EntityBrowserController::stream,
                             [this](const EntityBrowserState& s) { m_published << s; });
            init();
        }
        return *m_controller;
    }
    // The registry has to hold item, as the result is a reference into it.
    const EntityMeta& item() const { return *m_registry->constFind(QStringLiteral("item")); }

    // The other device takes the record's lease; returns its token.
    QString lockElsewhere(const char* id) {
        const auto reply = m_other.post(m_server.url(QStringLiteral("cloud/lock")),
                                        {{"db_name", "shop"}, {"table", "item"}, {"id", id}, {"device_id", m_otherDevice}});
        // A reply without the field counts as locked, so anything but a clear grant fails here.
        // This also lets tests use the call as proof that the lease was free.
        EXPECT_FALSE(reply.json().value("locked", true)) << reply.body.toStdString();
        return QString::fromStdString(reply.json().value("lease_token", std::string()));
    }
    // Counts from the start of the test, so a test that needs the requests of one step compares
    // with a count taken before it.
    qsizetype requests(const char* path) const { return m_server.requestsTo(QLatin1String(path)).size(); }
    // Moves virtual time on, then lets network work in flight finish.
    void advance(std::chrono::milliseconds by) {
        m_clock.advance(by);
        spinFor(30);
    }

    FakeCloudServer m_server;
    MemoryCredentialStore m_credentials;
    FakeCloudTestClient m_other{QLatin1String(FakeCloudServer::kApiKey)};
    qint64 m_otherDevice = 0;
    ManualTimerClock m_clock;
    // Declared after the credentials and the clock it points to, so it would be destroyed before
    // them.
    std::shared_ptr<CloudSyncSession> m_session;
};

TEST_F(EntityBrowserLeaseTest, ADatabaseWithoutALinkEditsAtOnceAndShowsNoFlag) {
    // Has to come before coediting(), which makes the session.
    exec().rawUpdate(QStringLiteral("DELETE FROM app_meta WHERE key = 'cloud_db_name'"));
    EntityBrowserController& browser = coediting();
    waitForTask(browser.selectRow(SqlValue(4)));
    const auto allowed = runToEnd(browser.ensureEditLease(item(), SqlValue(4)));
    ASSERT_FALSE(allowed.error);
    EXPECT_TRUE(allowed.value && *allowed.value);
    browser.beginTextEdit();
    // Time for a lock request sent by mistake to reach the server.
    spinFor(50);
    EXPECT_EQ(requests("cloud/lock"), 0);
    EXPECT_FALSE(browser.state().editedElsewhere);
    EXPECT_FALSE(browser.state().viewedElsewhere);
    EXPECT_FALSE(browser.lockBlockMessage(item(), SqlValue(4)).has_value());
    EXPECT_TRUE(m_toasts.isEmpty());
    // The record is viewed all the same: its token is local.
    ASSERT_TRUE(browser.viewToken().has_value());
    EXPECT_EQ(browser.viewToken()->size(), 32);
}

TEST_F(EntityBrowserLeaseTest, ALeaseHeldElsewhereMakesTheFormReadOnlyFor32Seconds) {
    // Taken before the browser exists, so the browser can learn of it only from the server.
    lockElsewhere("4");
    coediting();
    page();
    waitForTask(controller().selectRow(SqlValue(4)));
    spinFor(50);
    // The name editor of the form shown now, or null.
    const auto nameEditor = [this]() -> FieldEditor* {
        // Looked up anew at each call, because a refusal refreshes the form and an editor kept
        // from before might be gone.
        auto* form = m_page->findChild<DynamicForm*>();
        return form ? form->editorFor(QStringLiteral("name")) : nullptr;
    };
    const auto readOnly = [&] { return nameEditor() && nameEditor()->effectiveReadOnly(); };
    ASSERT_NE(nameEditor(), nullptr);
    // The record opens writable although its lease is already taken: the first keystroke is what
    // asks for the lease.
    ASSERT_FALSE(readOnly());
    auto* edit = qobject_cast<QLineEdit*>(nameEditor()->textWidget());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return controller().state().editedElsewhere; }));
    ASSERT_TRUE(spinUntil(readOnly));
    // The form's own save asks once more and is refused the same way.
    spinFor(600);
    ASSERT_FALSE(m_toasts.isEmpty());
    // The typing and the save can each give a toast, so their number is left open and only the
    // text is fixed.
    for (const QString& shown : m_toasts) EXPECT_EQ(shown, kBrowserLockedText);
    EXPECT_EQ(controller().lockBlockMessage(item(), SqlValue(4)), kBrowserLockedText);

    // The two steps add up to 32,000 ms: the flag still stands at 31.9 s and falls at 32 s. The
    // real waits above do not count, since the manual clock stood still during them.
    advance(31'900ms);
    EXPECT_TRUE(controller().state().editedElsewhere);
    advance(100ms);
    EXPECT_FALSE(controller().state().editedElsewhere);
    ASSERT_TRUE(spinUntil([&] { return nameEditor() && !readOnly(); }));
}

TEST_F(EntityBrowserLeaseTest, TwoQuickKeystrokesSendOneLockRequest) {
    EntityBrowserController& browser = coediting();
    waitForTask(browser.selectRow(SqlValue(4)));
    // The loop does not run between the two calls, so the second one comes before any reply and
    // has to share the request already on its way.
    browser.beginTextEdit();
    browser.beginTextEdit();
    ASSERT_TRUE(spinUntil([&] { return browser.leaseToken().has_value(); }));
    spinFor(50);
    EXPECT_EQ(requests("cloud/lock"), 1);
    // A held, fresh lease asks nothing more.
    browser.beginTextEdit();
    spinFor(50);
    EXPECT_EQ(requests("cloud/lock"), 1);
}

TEST_F(EntityBrowserLeaseTest, TypingRenewsEveryTenSecondsAndTheLeaseGoesBackOnceTheChangeIsSent) {
    EntityBrowserController& browser = coediting();
    // The sync is made active so that the changed name is sent during the test; the end of the
    // test compares that request with the unlock.
    m_session->coordinator().setActive(true);
    waitForTask(browser.selectRow(SqlValue(4)));
    browser.beginTextEdit();
    ASSERT_TRUE(spinUntil([&] { return browser.leaseToken().has_value(); }));
    const QString lease = *browser.leaseToken();
    waitForTask(browser.patchDetailField(QStringLiteral("name"), SqlValue(QStringLiteral("Pear 2")), SqlValue(4)));
    // Keystrokes every 5 s for 25 s: renewals at 10 s and 20 s.
    for (int i = 0; i < 5; ++i) {
        advance(5000ms);
        browser.beginTextEdit();
        spinFor(30);
    }
    // One request took the lease, and the keystrokes at 10 s and 20 s renewed it, which makes 3.
    // Those at 5, 15 and 25 s send nothing, as the lease is then only 5 s old.
    ASSERT_TRUE(spinUntil([&] { return requests("cloud/lock") == 3; }));
    // A renewal keeps the token it was given at first.
    EXPECT_EQ(browser.leaseToken(), lease);
    EXPECT_EQ(requests("cloud/unlock"), 0);
    // The last keystroke was at 25 s. At 39 s the lease is still held; one more second makes 15 s
    // without typing, and the unlock goes out.
    advance(14'000ms);
    spinFor(100);
    EXPECT_EQ(requests("cloud/unlock"), 0) << "released before the idle pause";
    advance(1000ms);
    ASSERT_TRUE(spinUntil([&] { return requests("cloud/unlock") == 1; }));
    EXPECT_FALSE(browser.leaseToken().has_value());
    EXPECT_TRUE(browser.viewToken().has_value()) << "the view went with the lease";
    // The change went out before the lease came back.
    const auto all = m_server.requests();
    // Both start at -1, so that a request that did not come is noticed and not taken for the first
    // in the list.
    qsizetype lastSync = -1, unlock = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // A sync with an empty list of changes carries no edit and is passed over.
        if (all[i].path == QLatin1String("cloud/sync") && !all[i].json().value("changes", FakeCloudJson::array()).empty())
            lastSync = i;
        if (all[i].path == QLatin1String("cloud/unlock")) unlock = i;
    }
    EXPECT_GE(lastSync, 0);
    EXPECT_LT(lastSync, unlock);
}

TEST_F(EntityBrowserLeaseTest, MovingOnWhileTheLockIsAskedGivesTheGrantedLeaseBack) {
    EntityBrowserController& browser = coediting();
    waitForTask(browser.selectRow(SqlValue(4)));
    // The late reply leaves time to select another record while the lock request is still open.
    m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::delayed(300));
    bool done = false;
    bool allowed = true;
    // The lambda captures nothing and takes all it needs as parameters: captures live in the
    // lambda object, not in the coroutine's frame. The references point at locals of the test that
    // outlast the task.
    auto ask = [](EntityBrowserController& c, EntityMeta meta, bool& result, bool& finished) -> QCoro::Task<> {
        result = co_await c.ensureEditLease(meta, SqlValue(4));
        finished = true;
    };
    // A QCoro task starts running when it is called, so the lock is already being asked for when
    // the next line moves to record 5.
    QCoro::Task<> asking = ask(browser, item(), allowed, done);
    waitForTask(browser.selectRow(SqlValue(5)));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The server grants the lease, but its record is no longer the selected one, so the answer is
    // no and the lease goes back through an unlock.
    EXPECT_FALSE(allowed);
    ASSERT_TRUE(spinUntil([&] { return requests("cloud/unlock") == 1; }));
    EXPECT_FALSE(browser.leaseToken().has_value());
    // The server holds no lease of this device any more: the other device gets it.
    lockElsewhere("4");
}

TEST_F(EntityBrowserLeaseTest, ARefusedLeaseBlocksTheSaveForTheNumberAndTheTextForm) {
    lockElsewhere("5");
    EntityBrowserController& browser = coediting();
    waitForTask(browser.selectRow(SqlValue(5)));
    // The record was selected as the number 5 and is asked for as the text "5". Both name the same
    // record, so the refusal has to be found under either form.
    const auto allowed = runToEnd(browser.ensureEditLease(item(), SqlValue(QStringLiteral("5"))));
    ASSERT_TRUE(allowed.value);
    EXPECT_FALSE(*allowed.value);
    EXPECT_EQ(browser.lockBlockMessage(item(), SqlValue(QStringLiteral("5"))), kBrowserLockedText);
    EXPECT_EQ(browser.lockBlockMessage(item(), SqlValue(5)), kBrowserLockedText);
    // A refusal for record 5 must not block record 4.
    EXPECT_FALSE(browser.lockBlockMessage(item(), SqlValue(4)).has_value());
}

TEST_F(EntityBrowserLeaseTest, EachRefusalShowsItsReasonAndOnlyAPlainOneMarksTheRecordEdited) {
    // The cases build on each other through the server's state: maintenance stays on from the
    // second to the third, which changes just the reason, and the fourth turns it off.
    EntityBrowserController& browser = coediting();
    FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
    const struct {
        const char* name;
        qint64 id;
        std::function<void()> arrange;
        QString shown;
        bool editedElsewhere;
    } cases[] = {
        {"another device holds it", 4, [this] { lockElsewhere("4"); }, kBrowserLockedText, true},
        {"maintenance without a reason", 5,
         [&] {
             cloud.maintenance = true;
             cloud.maintenanceReason.clear();
         },
         QStringLiteral("Database is in maintenance mode. Editing is temporarily unavailable."), false},
        {"maintenance with a reason", 6, [&] { cloud.maintenanceReason = QStringLiteral("  Moving servers "); },
         QStringLiteral("Moving servers"), false},
        {"the server's own refusal", 7,
         [&] {
             cloud.maintenance = false;
             m_server.setFault(QStringLiteral("cloud/lock"),
                               FakeCloudFault::answer(403, R"({"error":" Not yours "})", "application/json"));
         },
         QStringLiteral("Not yours"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Moving to the next record also has to drop the flag set by the first case, since the
        // later ones expect it to be false.
        waitForTask(browser.selectRow(SqlValue(c.id)));
        // Cleared after the selection, so that what is left comes from the lease request alone.
        m_toasts.clear();
        const int form = browser.state().formRefresh;
        const auto allowed = runToEnd(browser.ensureEditLease(item(), SqlValue(c.id)));
        ASSERT_TRUE(allowed.value);
        EXPECT_FALSE(*allowed.value);
        // One toast per refusal. A reason from the server is shown without its outer blanks, so "
        // Not yours " becomes "Not yours", and an empty one gives way to a fixed text.
        EXPECT_EQ(m_toasts, QStringList{c.shown});
        EXPECT_EQ(browser.state().editedElsewhere, c.editedElsewhere);
        // The form is told to refresh exactly once for every kind of refusal, also where the
        // record does not count as edited elsewhere.
        EXPECT_EQ(browser.state().formRefresh, form + 1);
        EXPECT_EQ(browser.lockBlockMessage(item(), SqlValue(c.id)), c.shown);
    }
}

// A delete in the linked database while this device already holds the
// record's lease under a token the browser does not know: a lease the
// service still holds is taken again once and the record goes; one nobody
// here knows is refused once with what to do, never "try again" for ever.
TEST_F(EntityBrowserLeaseTest, ADeleteTakesThisDevicesChangedLeaseAgainOnceOrSaysWhyItCannot) {
    EntityBrowserController& browser = coediting();
    const struct {
        const char* name;
        qint64 id;
        bool serviceHoldsIt;
        bool deleted;
        QStringList shown;
        qsizetype lockRequests;
    } cases[] = {
        {"the service still holds the lease", 4, true, true, {}, 1},
        {"a lease nobody here knows", 5, false, false,
         {QStringLiteral("An earlier edit on this device still holds this record in the cloud. The cloud frees it "
                         "within a minute; try again then.")},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waitForTask(browser.selectRow(SqlValue(c.id)));
        spinFor(30);
        const QString id = QString::number(c.id);
        if (c.serviceHoldsIt) {
            // An earlier edit's lease, still held by the service.
            const auto taken = runToEnd(m_session->service().lockRecord(QStringLiteral("item"), SqlValue(c.id),
                                                                        std::nullopt, std::nullopt));
            ASSERT_TRUE(taken.value && taken.value->has_value());
            ASSERT_FALSE((*taken.value)->locked);
        } else {
            // The id under which the server knows this device. A missing one reads as 0 and stops
            // the test, as the lease below must belong to this very device.
            const qint64 device = m_prefs.getString(QStringLiteral("cloud_server_device_id_v1")).value_or(QString()).toLongLong();
            ASSERT_GT(device, 0);
            FakeCloudModel::Database& cloud = *m_server.model().database(QStringLiteral("shop"));
            // Written straight into the server's model: this device's id with a token that neither
            // the browser nor the service has seen, running out 60,000 after the model's present
            // time.
            cloud.leases[FakeCloudModel::recordKey(QStringLiteral("item"), id)] = {
                device, QStringLiteral("lease-of-a-crashed-run"), m_server.model().now() + 60'000};
        }
        m_toasts.clear();
        // Read after the arranging above, whose own lock request must not count towards the
        // delete.
        const qsizetype locksBefore = requests("cloud/lock");
        // False means that the task ended without an error. A refused delete ends that way too and
        // is told apart by the toast and by the row still being there.
        ASSERT_FALSE(runToEnd(browser.deleteSelected()));
        // Looks in the table itself, so the result does not depend on what the browser shows.
        const bool present = !exec().rawQuery(QStringLiteral("SELECT id FROM item WHERE id = %1").arg(c.id)).empty();
        EXPECT_EQ(!present, c.deleted);
        EXPECT_EQ(m_toasts, c.shown);
        EXPECT_EQ(requests("cloud/lock") - locksBefore, c.lockRequests);
    }
}

}  // namespace
