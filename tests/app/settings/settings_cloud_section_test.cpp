/*
 * Drives the cloud section of a real settings dialog with key presses, clicks and focus changes,
 * then reads the outcome from its widgets, the preferences, the keyring and the requests the
 * loopback server has counted. A test first prepares stored values and server faults, because
 * opening the dialog already starts a check from them. It then opens the dialog and waits for the
 * ping and the account check to end before it judges their lines. Faults that hold or delay an
 * answer, and a keyring whose reads can be held, stop a check halfway so that the state in between
 * can be seen.
 */
#include "settings_fixture.h"

#include "app/app_language.h"
#include "app/app_routes.h"
#include "app/settings/cloud_server_change_dialog.h"
#include "app/settings/settings_cloud_section.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_local_binding.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/screen_look.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>

#include <coroutine>
#include <utility>
#include <vector>

namespace {

// The fixture registers this pair with the server, and tests store or type the same pair, so a
// sign-in is accepted unless a test sets a fault or changes the password.
constexpr char kSectionEmail[] = "ann@example.org";
constexpr char kSectionPass[] = "secret";

// The keyring as a slow system service: reads wait until release().
class HeldCredentialStore : public CredentialStore {
public:
    // Borrows the store behind it, which must outlive this object. Values are not copied, so a
    // read that was held sees what the store contains at the time of its release.
    explicit HeldCredentialStore(CredentialStore& values) : m_values(values) {}

    // The key is taken by value so that the coroutine frame owns it while the read is suspended; a
    // reference could dangle by the time release() resumes it. The gate comes first, so the
    // underlying store is not touched before then.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await Gate{*this};
        co_return co_await m_values.read(std::move(key));
    }
    // Writes and removals bypass the gate, so a test can hold reads back without blocking code
    // that stores something.
    QCoro::Task<> write(QString key, QString value) override {
        co_await m_values.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { co_await m_values.remove(std::move(key)); }

    qsizetype waiting() const { return m_waiting.size(); }
    // Opens the gate for good and resumes the held reads in the order they arrived, inside this
    // call. The flag is set first so that a resumed coroutine which reads again passes straight
    // through. The list is moved out before the loop, so nothing a resumed coroutine does can
    // disturb the iteration, and a second call finds nothing left to resume.
    void release() {
        m_open = true;
        const std::vector<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
        for (const std::coroutine_handle<> handle : waiting) handle.resume();
    }

private:
    // Awaiter that parks a read: with the gate open await_ready() skips the suspension, otherwise
    // the handle is queued and control returns to the caller. The queue does not own the
    // coroutines, so a handle must still be alive when release() resumes it.
    struct Gate {
        HeldCredentialStore& store;
        bool await_ready() const { return store.m_open; }
        void await_suspend(std::coroutine_handle<> handle) { store.m_waiting.push_back(handle); }
        void await_resume() const {}
    };

    CredentialStore& m_values;
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// The cloud section inside the settings dialog as the program builds it,
// over in-memory stores and the loopback cloud server.
class SettingsCloudSectionTest : public SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        m_server.addAccount(QLatin1String(kSectionEmail), QLatin1String(kSectionPass));
    }
    // Call this before opening a dialog whose check should sign in. Tests that leave it out begin
    // without a stored e-mail or password.
    void storeLoopbackConnection() {
        storeSettingsCloudConnection(m_prefs, m_credentials,
                                     {m_server.apiBase(), QLatin1String(FakeCloudServer::kApiKey),
                                      QLatin1String(kSectionEmail), QLatin1String(kSectionPass)});
    }
    // The dialog over the fixture's app-wide state, or over `state`.
    SettingsDialog* openProgramDialog(bool isDbRoute = false, AppState* state = nullptr) {
        // Without `state` the fixture's own state is used; a state passed in must outlive the
        // dialog. The caller deletes the dialog where the test needs it gone before the next step.
        auto* dialog = new SettingsDialog(settingsEnvironment(state ? *state : *m_state), isDbRoute,
                                          QStringLiteral("/entities"), &m_window);
        dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Keyboard focus exists only in the active window, so the tests that check hasFocus() or
        // commit by leaving a field depend on this wait. The checks here are EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        return dialog;
    }
    // Expands the section as a side effect. Tests that look at the section as it first appears
    // take body()->cloud() directly instead.
    static SettingsCloudSection* cloudOf(SettingsDialog* dialog) {
        SettingsCloudSection* section = dialog->body()->cloud();
        section->setExpanded(true);
        return section;
    }
    // Waits for both flags, as the ping and the account check are tracked separately and one may
    // end before the other. Events are processed during the wait, which lets the answers come in.
    // A timeout fails the test but returns only from this helper, not from the calling test.
    static void settle(SettingsCloudSection* section) {
        const SettingsCloudController* c = section->controller();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c->cloudPingBusy() && !c->cloudAccountBusy(); }, kWaitGuardMs));
    }
    // Types as a user would, since setText() would not emit the signals of an edit by hand.
    // Selecting everything makes one Delete clear the old text; in an empty field both steps do
    // nothing. Taking the focus is part of the effect: it moves away from whichever field had it
    // before.
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    // Reads the fixture's store directly. The dereference takes the finished task's result, and
    // the optional returned is the store's own answer for the key.
    std::optional<QString> credential(const QString& key) { return *runToEnd(m_credentials.read(key)).value; }

    // Each test gets a new fixture and so a new server: request counts, held requests and faults
    // do not carry over.
    FakeCloudServer m_server;
};

TEST_F(SettingsCloudSectionTest, TheSectionSitsBetweenMaintenanceAndBuilderAndChecksTheStoredAccount) {
    storeLoopbackConnection();
    SettingsDialog* dialog = openProgramDialog();
    const QList<SettingsSection*> sections = dialog->body()->sections();
    const qsizetype at = sections.indexOf(dialog->body()->cloud());
    // indexOf() gives -1 for a section that is not in the list, so requiring more than 0 rules out
    // both that and the first place, and `at - 1` is a valid index below.
    ASSERT_GT(at, 0);
    EXPECT_EQ(sections[at - 1], dialog->body()->maintenance());
    EXPECT_EQ(sections[at + 1], dialog->body()->builder());
    SettingsCloudSection* section = dialog->body()->cloud();
    EXPECT_FALSE(section->isExpanded());
    EXPECT_EQ(section->title(), QStringLiteral("Cloud"));
    // The section is still collapsed here, so the results below show that opening the dialog is
    // enough to start the check.
    settle(section);
    EXPECT_EQ(section->urlField()->text(), m_server.apiBase());
    EXPECT_EQ(section->apiKeyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(section->passField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(section->pingLine()->text(), QStringLiteral("Server connection: ok"));
    EXPECT_EQ(section->accountLine()->text(), QStringLiteral("Account: ok"));
    EXPECT_TRUE(section->statusIcon()->property("cloudOk").toBool());
    EXPECT_EQ(section->presetLine()->text(), QStringLiteral("Other: Custom server"));
    // The support mail names the install id the registration made.
    EXPECT_EQ(section->controller()->cloudInstallId(),
              m_prefs.getString(CloudDeviceIdentity::kInstallIdKey));
    EXPECT_TRUE(section->identityLine(1)->text().startsWith(QStringLiteral("Install ID: bq-")));

    // Expanding pings again.
    const qsizetype pings = m_server.requestsTo(QStringLiteral("ping")).size();
    section->header()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.requestsTo(QStringLiteral("ping")).size() == pings + 1; }, kWaitGuardMs));
}

TEST_F(SettingsCloudSectionTest, EnterAndLeavingTheFourFieldsCommitButMovingBetweenThemDoesNot) {
    SettingsDialog* dialog = openProgramDialog();
    SettingsCloudSection* section = cloudOf(dialog);
    settle(section);
    // May be empty, as nothing was stored beforehand. Comparing the optionals later covers both
    // cases: an absent address must stay absent and a present one must stay the same.
    const std::optional<QString> storedUrl = m_prefs.getString(QStringLiteral("cloud_api_url"));

    retype(section->urlField(), m_server.apiBase());
    retype(section->apiKeyField(), QLatin1String(FakeCloudServer::kApiKey));
    retype(section->emailField(), QLatin1String(kSectionEmail));
    retype(section->passField(), QLatin1String(kSectionPass));
    // Goes from the last field back to the first, so all four have been filled and left, yet the
    // focus has not left the group. Processing events then gives a queued commit the chance to
    // show itself before the check.
    section->urlField()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), storedUrl) << "moving inside commits nothing";
    EXPECT_FALSE(m_prefs.contains(QStringLiteral("cloud_email")));

    // Leaving the group for another control commits.
    section->refreshButton()->setFocus(Qt::TabFocusReason);
    // The commit ends some time after the focus change, so the value is awaited rather than read
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_prefs.getString(QStringLiteral("cloud_email")) == kSectionEmail; }, kWaitGuardMs));
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), m_server.apiBase());
    settle(section);
    EXPECT_EQ(section->accountLine()->text(), QStringLiteral("Account: ok"));

    // Enter in the password field commits as well; the password is kept as
    // typed, blanks included.
    section->passField()->setFocus(Qt::MouseFocusReason);
    // End puts the cursor behind the stored text, so the typed blank turns "secret" into "secret "
    // and a trimmed password would show up as a difference.
    QTest::keyClick(section->passField(), Qt::Key_End);
    QTest::keyClicks(section->passField(), QStringLiteral(" "));
    QTest::keyClick(section->passField(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return credential(CredentialStore::kCloudPass) == QStringLiteral("secret "); }, kWaitGuardMs));
    // Enter in the e-mail field moves on to the password.
    section->emailField()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(section->emailField(), Qt::Key_Return);
    EXPECT_TRUE(section->passField()->hasFocus());
    settle(section);
}

TEST_F(SettingsCloudSectionTest, ChangingTheServerAsksWithACheckBoxAndCancelPutsTheOldAddressBack) {
    storeLoopbackConnection();
    SettingsDialog* dialog = openProgramDialog();
    SettingsCloudSection* section = cloudOf(dialog);
    settle(section);
    // Still leads to the loopback server but differs from the stored address by its "/v2" ending,
    // which is enough to count as a change of server.
    const QString newUrl = m_server.apiBase() + QStringLiteral("/v2");
    retype(section->urlField(), newUrl);
    EXPECT_EQ(section->presetLine()->text(), QStringLiteral("Other: Custom server"));
    QTest::keyClick(section->urlField(), Qt::Key_Return);
    CloudServerChangeDialog* ask = nullptr;
    // The condition also assigns `ask`: it stays null until the question exists, and once the wait
    // succeeds it points to the visible dialog used below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = dialog->findChild<CloudServerChangeDialog*>()) && ask->isVisible(); }, kWaitGuardMs));
    EXPECT_TRUE(ask->findChild<QLabel*>(QStringLiteral("cloudServerChangeAddress"))->text().endsWith(newUrl));
    EXPECT_FALSE(ask->understoodBox()->isChecked());
    EXPECT_FALSE(ask->changeButton()->isEnabled());
    ask->understoodBox()->click();
    EXPECT_TRUE(ask->changeButton()->isEnabled());
    // The second click unticks the box again, which shows that the button follows the box in both
    // directions and is not merely unlocked once.
    ask->understoodBox()->click();
    EXPECT_FALSE(ask->changeButton()->isEnabled());

    // The guide opens over it and closes alone.
    ask->guideButton()->click();
    QMessageBox* guide = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (guide = ask->findChild<QMessageBox*>(QStringLiteral("cloudMigrationGuide"))); }, kWaitGuardMs));
    EXPECT_EQ(guide->text().split(QLatin1Char('\n')).size(), 5);
    guide->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_TRUE(ask->isVisible());

    // Cancelling has to undo two things: the field gets the old address back, and the preference
    // still holds it because nothing was stored while the question was open.
    ask->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->urlField()->text() == m_server.apiBase(); }, kWaitGuardMs));
    EXPECT_EQ(m_prefs.getString(QStringLiteral("cloud_api_url")), m_server.apiBase());

    // Asked again, ticked and confirmed: the new address is stored.
    retype(section->urlField(), newUrl);
    QTest::keyClick(section->urlField(), Qt::Key_Return);
    // The cancelled question may still be a child of the dialog, so the search accepts a visible
    // one only. The box must be unticked, since agreement is asked for anew each time.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ask = dialog->findChild<CloudServerChangeDialog*>();
        return ask && ask->isVisible() && !ask->understoodBox()->isChecked();
    }, kWaitGuardMs));
    ask->understoodBox()->click();
    ask->changeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_prefs.getString(QStringLiteral("cloud_api_url")) == newUrl; }, kWaitGuardMs));
    settle(section);
    // The device id belongs to the server that gave it, so none may remain under this key once the
    // address has changed.
    EXPECT_FALSE(m_prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey));
    delete dialog;
}

// Opened again, the section shows the outcome of the last check of the same
// connection at once, while the new check runs against a slow server; a
// failed check, or another connection, shows no stale success.
TEST_F(SettingsCloudSectionTest, TheMarkShowsTheLastKnownStateWhileTheCheckRuns) {
    storeLoopbackConnection();
    SettingsDialog* first = openProgramDialog();
    settle(cloudOf(first));
    ASSERT_TRUE(first->body()->cloud()->statusIcon()->property("cloudOk").toBool());
    // Closing and deleting the dialog means the next one cannot take the mark from living widgets;
    // it has to come from what was remembered of the last check.
    first->closeButton()->click();
    delete first;

    // Held, then refused.
    FakeCloudFault refusing = FakeCloudFault::held();
    refusing.status = 401;
    refusing.body = R"({"error":"unauthorized"})";
    refusing.contentType = "application/json";
    m_server.setFault(QStringLiteral("auth/login"), refusing);
    SettingsDialog* second = openProgramDialog();
    SettingsCloudSection* section = cloudOf(second);
    // One held request proves that the sign-in has reached the server and has no answer yet, so
    // the green mark checked below cannot be the result of this check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.heldCount(QStringLiteral("auth/login")) == 1; }, kWaitGuardMs));
    EXPECT_TRUE(section->controller()->cloudAccountBusy());
    EXPECT_TRUE(section->statusIcon()->property("cloudOk").toBool()) << "the last known state is not shown";
    // This check fails: the mark turns red and stays so at the next opening.
    m_server.releaseHeld(QStringLiteral("auth/login"));
    settle(section);
    EXPECT_FALSE(section->statusIcon()->property("cloudOk").toBool());
    second->closeButton()->click();
    delete second;
    // Replaces the refusal with a plain hold. While it lasts, a red mark can only come from the
    // refused check before it.
    m_server.setFault(QStringLiteral("auth/login"), FakeCloudFault::held());
    SettingsDialog* third = openProgramDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.heldCount(QStringLiteral("auth/login")) == 1; }, kWaitGuardMs));
    EXPECT_FALSE(cloudOf(third)->statusIcon()->property("cloudOk").toBool());
    m_server.releaseHeld(QStringLiteral("auth/login"));
    settle(cloudOf(third));
    third->closeButton()->click();
    delete third;
}

// A user switching the program to Russian with the dialog open reads every
// line of the section in Russian, the lines of checks that have already
// ended included.
TEST_F(SettingsCloudSectionTest, TheLinesFollowTheLanguageChosenWhileTheDialogIsOpen) {
    // A port on this machine that nobody listens on: connections are refused.
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one. Once the socket is closed
    // the number is known but unused, so connecting fails at once instead of running into a time
    // limit.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    storeSettingsCloudConnection(
        m_prefs, m_credentials,
        {QStringLiteral("http://127.0.0.1:%1/brelloquin/api").arg(port), QLatin1String(FakeCloudServer::kApiKey),
         QLatin1String(kSectionEmail), QLatin1String(kSectionPass)});
    m_state->appLocale().setMode(AppLocaleMode::en);
    // A fixed device language keeps the test independent of the language of the machine it runs
    // on.
    AppLanguage language(m_state->appLocale(), [] { return QList<QLocale>{QLocale(QStringLiteral("en-US"))}; });
    SettingsDialog* dialog = openProgramDialog();
    SettingsCloudSection* section = cloudOf(dialog);
    settle(section);
    const QString noConnection = QStringLiteral("No connection to the server. Check internet and API URL.");
    EXPECT_EQ(section->title(), QStringLiteral("Cloud"));
    EXPECT_EQ(section->pingLine()->text(), QStringLiteral("Server connection: ") + noConnection);
    EXPECT_EQ(section->accountLine()->text(), QStringLiteral("Account: ") + noConnection);

    // No new check is awaited after the switch, so the lines have to be put into Russian from the
    // remembered kind of outcome, not from the English text they showed.
    m_state->appLocale().setMode(AppLocaleMode::ru);
    QApplication::processEvents();
    const QString russian = QStringLiteral("Нет связи с сервером. Проверьте интернет и адрес API.");
    EXPECT_EQ(section->title(), QStringLiteral("Cloud"));
    EXPECT_EQ(section->pingLine()->text(), QStringLiteral("Связь с сервером: ") + russian);
    EXPECT_EQ(section->accountLine()->text(), QStringLiteral("Учетная запись: ") + russian);
    m_state->appLocale().setMode(AppLocaleMode::en);
    QApplication::processEvents();
    delete dialog;
}

// While the keyring still reads the stored connection, the mark shows the
// outcome of the last check rather than a failure; without a successful
// check it stays red.
TEST_F(SettingsCloudSectionTest, TheMarkShowsTheLastKnownStateWhileTheKeyringReads) {
    storeLoopbackConnection();
    // Runs one complete check in a dialog of its own to leave the wanted outcome behind. The 401
    // is set without keep(), so this sign-in uses it up and the next one is answered normally.
    const auto lastCheck = [&](bool succeeds) {
        if (!succeeds)
            m_server.setFault(QStringLiteral("auth/login"),
                              FakeCloudFault::answer(401, R"({"error":"unauthorized"})", "application/json"));
        SettingsDialog* dialog = openProgramDialog();
        settle(cloudOf(dialog));
        EXPECT_EQ(cloudOf(dialog)->statusIcon()->property("cloudOk").toBool(), succeeds);
        delete dialog;
    };
    for (const bool succeeded : {true, false}) {
        SCOPED_TRACE(succeeded ? "after a successful check" : "after a failed check");
        lastCheck(succeeded);
        // Declared before `options` and `state`, which hold a pointer to it, so it is destroyed
        // after them. A new one in each round starts with its gate closed.
        HeldCredentialStore keyring(m_credentials);
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        options.cloud = localSettingsCloudOptions(keyring);
        // A second state over the same preferences, so the last outcome cannot come from objects
        // of the fixture's own state.
        AppState state(m_prefs, options);
        SettingsDialog* dialog = openProgramDialog(false, &state);
        SettingsCloudSection* section = dialog->body()->cloud();
        // A waiting read shows that loading has begun and is stuck. The address field is still
        // empty although the address itself lies in the preferences, as the fields are filled
        // after the keyring has answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.waiting() > 0; }, kWaitGuardMs));
        EXPECT_TRUE(section->urlField()->text().isEmpty()) << "the connection is still being read";
        EXPECT_EQ(section->statusIcon()->property("cloudOk").toBool(), succeeded);
        keyring.release();
        settle(section);
        EXPECT_EQ(section->urlField()->text(), m_server.apiBase());
        // Holds in both rounds: after the failed check the mark goes from red to green here,
        // because the single refusal is already spent.
        EXPECT_TRUE(section->statusIcon()->property("cloudOk").toBool()) << "this check succeeds";
        delete dialog;
    }
}

TEST_F(SettingsCloudSectionTest, ClosingTheDialogDuringACheckShowsAndStoresNothing) {
    storeLoopbackConnection();
    m_server.setFault(QStringLiteral("cloud/device_register"), FakeCloudFault::delayed(400));
    // The pointer turns null if closing already destroys the dialog, and deleting null does
    // nothing, so the steps below work either way.
    QPointer<SettingsDialog> dialog = openProgramDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.requestsTo(QStringLiteral("cloud/device_register")).isEmpty(); }, kWaitGuardMs));
    dialog->closeButton()->click();
    delete dialog.data();
    // The answer arrives after the close.
    QTest::qWait(900);
    // The wait of 900 is well beyond the delay of 400 set for the answer, so a late result would
    // have had time to be stored or to show a message.
    EXPECT_FALSE(m_prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey));
    EXPECT_TRUE(snacks().isEmpty());
}

TEST_F(SettingsCloudSectionTest, UnlinkButtonOnlyForALinkedDatabaseOutsideTheCatalogue) {
    // The link is written before the database is opened, so the section finds it when the dialog
    // is built.
    CloudLocalBinding::writeLink(db(), QStringLiteral("shop"), std::nullopt, true, std::nullopt);
    openDb();
    SettingsDialog* dialog = openProgramDialog();
    SettingsCloudSection* section = cloudOf(dialog);
    settle(section);
    EXPECT_TRUE(section->unlinkButton()->isVisible());
    EXPECT_EQ(section->identityLine(2)->text(), QStringLiteral("Cloud DB: shop"));
    section->unlinkButton()->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = dialog->findChild<QMessageBox*>(QStringLiteral("cloudUnlinkConfirm"))); }, kWaitGuardMs));
    EXPECT_TRUE(box->text().contains(QStringLiteral("Cloud copy \"shop\" will not be deleted.")));
    EXPECT_TRUE(box->text().endsWith(QStringLiteral("Unconfirmed local changes: 0. They will remain in the log after unlinking.")));
    box->findChild<QPushButton*>(QStringLiteral("cloudUnlinkConfirmButton"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !section->unlinkButton()->isVisible(); }, kWaitGuardMs));
    EXPECT_EQ(section->identityLine(2)->text(), QStringLiteral("Cloud DB: not linked"));
    EXPECT_EQ(section->identityLine(3)->text(), QStringLiteral("Local counter: 0"));
    EXPECT_EQ(snacks(), QStringList{QStringLiteral("DB unlinked from cloud. It is now a local database.")});
    delete dialog;

    // Linked again, because the first half removed the link. Without this the button would be
    // hidden for lack of a link, and the test would say nothing about the catalogue; the "shop"
    // line below confirms that the link is there.
    CloudLocalBinding::writeLink(db(), QStringLiteral("shop"), std::nullopt, true, std::nullopt);
    SettingsDialog* fromCatalogue = openProgramDialog(true);
    SettingsCloudSection* catalogueSection = cloudOf(fromCatalogue);
    settle(catalogueSection);
    EXPECT_EQ(catalogueSection->identityLine(2)->text(), QStringLiteral("Cloud DB: shop"));
    EXPECT_FALSE(catalogueSection->unlinkButton()->isVisible());
}

// Each look is saved as a picture when BRELLOQUIN_RENDER_DIR is set.
TEST_F(SettingsCloudSectionTest, TheSectionFitsInBothLanguagesAndThemes) {
    CloudLocalBinding::writeLink(db(), QStringLiteral("shop"), std::nullopt, true, std::nullopt);
    openDb();
    // The counter's key is made of the linked name and the server's device id, so the 7 stored
    // here has to match the 7 in "cloud_id_counter::shop::7". Together with the link to "shop" it
    // leads to the 15 expected in the counter line.
    m_prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QStringLiteral("7"));
    m_prefs.setString(QStringLiteral("cloud_id_counter::shop::7"), QStringLiteral("15"));
    forEachScreenLook([&](const ScreenLook& look) {
        // A new dialog for each look, deleted at the end of the round, so that its sizes and texts
        // are worked out under the language and theme being checked.
        SettingsDialog* dialog = openProgramDialog();
        SettingsCloudSection* section = cloudOf(dialog);
        settle(section);
        QApplication::processEvents();
        const std::string what = look.name() + "_settings_cloud";
        expectNothingCut(dialog, what);
        saveRender(dialog, QString::fromStdString(what));
        EXPECT_TRUE(section->unlinkButton()->isVisible());
        // Checks the number apart from the wording, so it holds in both languages.
        EXPECT_EQ(section->identityLine(3)->text().endsWith(QStringLiteral(": 15")), true);
        if (look.russian) {
            EXPECT_EQ(section->subtitle(), QStringLiteral("Подключение аккаунта"));
            EXPECT_EQ(section->accountLine()->text(), QStringLiteral("Учетная запись: заполните E-mail и пароль."));
            EXPECT_EQ(section->unlinkButton()->text(), QStringLiteral("Отвязать текущую БД от облака"));
            EXPECT_EQ(section->identityLine(3)->text(), QStringLiteral("Локальный счетчик: 15"));
        } else {
            EXPECT_EQ(section->accountLine()->text(), QStringLiteral("Account: fill E-mail and password."));
            EXPECT_EQ(section->identityLine(0)->text(), QStringLiteral("Server Device ID: 7"));
        }
        delete dialog;
    });
}

}  // namespace
