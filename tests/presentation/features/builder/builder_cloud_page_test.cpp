/*
 * Drives the builder page through its real widgets against a fake cloud server and checks four
 * outcomes: what the widgets show, what the local database holds, what requests the server
 * recorded and what the snack bar log contains. The fixture first prepares the account,
 * preferences, credentials and encrypted database, then showPage() hands pointers to them to the
 * page and waits for its first load. Tests click and then wait with settle(), because the work
 * behind a click finishes later in the event loop. A separate suite at the end runs the publish
 * dialog alone, with a callback in place of the catalog.
 */
#include "application/builder/builder_repo.h"
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session_provider.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/builder/template_publish_dialog.h"
#include "presentation/utils/snack_bar_log.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "when_modal.h"
#include "support/wait_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The builder page over the encrypted file "Sales.bq" (one table, linked to
// the cloud database "shop"), in a window with a logged snack bar
// messenger, against a loopback cloud standing in for the vendor's server.
class BuilderCloudPageTest : public TempDirTest {
protected:
    // The email and password stored on the client side repeat those of the server account, so a
    // login from the page succeeds. Database, schema and session are all in place before a test
    // calls showPage().
    void SetUp() override {
        TempDirTest::SetUp();
        server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        // Credential writes are asynchronous tasks; waiting here makes sure that the page's first
        // load already finds both values.
        waitForTask(credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(credentials.write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        prefs.setBool(QStringLiteral("runtime_logging_enabled"), true);
        log = std::make_unique<SnackBarLog>(prefs, [this] { return dir().path(); });

        file = emptyFile(QStringLiteral("Sales.bq"));
        db = SqliteDb::openEncrypted(file);
        exec = std::make_unique<Sqlite3Executor>(*db);
        // The schema and the app_meta table have to exist before the entity is created and the
        // link row is inserted below.
        MetaRepo meta(*exec);
        meta.ensureSchema();
        meta.ensureAppMeta();
        BuilderRepo(*exec).createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"),
                                        false);
        // This row is what links the file to the cloud. Its value is the name of the database
        // created on the server above, and the refusal message in the structure test quotes it.
        exec->rawUpdate(QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"));
        // The session and the fixture share ownership of the database, so the fixture can still
        // use and dispose of it after the session is cleared.
        sessions.set(std::make_shared<DbSession>(file, 1, db));
    }
    // The order matters: the page holds pointers to the fixture's members, so its window goes
    // first. The executor refers to the database and goes next, then the session gives up its
    // share, and the connection is closed last.
    void TearDown() override {
        window.reset();
        exec.reset();
        sessions.set(nullptr);
        db->dispose();
    }

    // Builds a new window and page and returns once the first load is over, so a caller can check
    // the initial state at once. It may be called again after window.reset(), as the narrow layout
    // check does. The limit is read here, so a test that wants another one sets it before the
    // call.
    BuilderPage& showPage(int width = 1100) {
        BuilderPage::Options options;
        builder::BuilderPageState::Environment& env = options.environment;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.credentials = &credentials;
        // The EU preset leads to the fake server. Any other preset gets a host under the reserved
        // "invalid" domain, which never resolves, so a wrong choice fails instead of reaching a
        // real server.
        env.templatePublish.account.vendorEndpoints = [this](CloudApiPreset preset) -> CloudApiEndpointConfig {
            if (preset == CloudApiPreset::eu) return {server.apiBase(), QLatin1String(FakeCloudServer::kApiKey)};
            return {QStringLiteral("https://ru.vendor.invalid/brelloquin/api"), QStringLiteral("ru-key")};
        };
        // The publish form shows this value as "3.1.0": the build part after the plus sign is
        // dropped.
        env.templatePublish.productVersion = [] { return QStringLiteral("3.1.0+12"); };
        env.cloudEdit.limits = CloudHttpLimits::uniform(limit);
        env.templatePublish.limits = CloudHttpLimits::uniform(limit);
        options.fetchTemplateVersions = [](QString) -> QCoro::Task<TemplateCatalogDetail> {
            throw std::runtime_error("catalog unreachable");
            // Never reached, but a co_return in the body makes this lambda a coroutine. The
            // exception is therefore kept in the task and comes out where the page awaits it, not
            // at the call itself.
            co_return TemplateCatalogDetail{};
        };
        window = std::make_unique<QWidget>();
        new SnackBarMessenger(window.get(), log.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new BuilderPage(std::move(options), window.get());
        layout->addWidget(page);
        window->resize(width, 700);
        window->show();
        // The end of loading alone is not enough: the tests read the status line straight away, so
        // the maintenance status must have arrived too.
        settle([this] { return !page->state().loading() && page->state().cloudEdit().maintenanceStatus(); });
        return *page;
    }
    // A failed ASSERT leaves this function but not the test that called it: the timeout is
    // recorded and the caller goes on with its next line.
    static void settle(const std::function<bool()>& done) { ASSERT_TRUE(QTest::qWaitFor(done, kWaitGuardMs)); }

    // A missing widget is recorded as a failure and returned as null. ASSERT cannot be used here
    // because the function returns a value, so a test that goes on to use the pointer may assert
    // it first.
    template <typename W>
    W* find(const char* name) {
        W* w = page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Gives an empty text when the log file cannot be opened, so a check for a message then fails
    // in the ordinary way.
    QString loggedText() const {
        QFile f(log->filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString appMeta(const char* key) {
        const SqlRows rows =
            exec->rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"), {QString::fromLatin1(key)});
        return rows.empty() ? QStringLiteral("<none>") : rows.front().at(0).toText();
    }

    // Members are destroyed in reverse order, so the window goes before the sessions, credentials
    // and preferences that its page points to, the executor before the database, and the log
    // before the preferences it was built with.
    FakeCloudServer server;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    std::unique_ptr<SnackBarLog> log;
    QString file;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    DbSessionProvider sessions;
    std::unique_ptr<QWidget> window;
    // Owned by the window. It dangles between window.reset() and the next showPage().
    BuilderPage* page = nullptr;
    // Applied to both the cloud edit and the publish requests of the page built next.
    std::chrono::milliseconds limit = 20s;
};

TEST_F(BuilderCloudPageTest, TheSwitchTakesTheMaintenanceAndTheStatusLineFollows) {
    showPage();
    auto* toggle = find<QCheckBox>("builderCloudEditSwitch");
    auto* status = find<QLabel>("builderCloudStatus");
    ASSERT_TRUE(toggle && status);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_TRUE(find<QLabel>("builderCloudEditLabel")->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(status->text(), "Maintenance disabled.");
    EXPECT_LE(status->maximumWidth(), 360);

    // The click returns before the request is answered, since no event loop has run in between.
    // The disabled switch and the busy indicator can therefore be checked right here, ahead of the
    // wait.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(find<QWidget>("builderCloudEditBusy")->isVisible());
    settle([&] { return !page->state().cloudEdit().maintenanceToggling(); });
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(status->text(), "Maintenance enabled on this device.");
    // Checks the server's own record, so a switch that merely changed its look would not pass.
    EXPECT_TRUE(server.model().database(QStringLiteral("shop"))->maintenance);
    EXPECT_TRUE(loggedText().contains(QLatin1String("Maintenance mode enabled.")));

    // Narrow: the status line under the tab buttons, no switch.
    window.reset();
    // This is a new page over the same preferences and server, so the enabled state it shows
    // cannot come from the first page's memory.
    showPage(600);
    EXPECT_TRUE(page->isNarrow());
    // The switch still exists in the narrow layout and is just hidden; find() would report a
    // missing widget as a failure.
    EXPECT_FALSE(find<QCheckBox>("builderCloudEditSwitch")->isVisible());
    EXPECT_TRUE(find<QLabel>("builderNarrowCloudStatus")->isVisible());
    EXPECT_EQ(find<QLabel>("builderNarrowCloudStatus")->text(), "Maintenance enabled on this device.");
}

// A linked database takes a structure change only while this device holds
// the cloud edit mode: before, the change is refused with the reason shown
// and nothing is written; with the mode on the same change is made.
TEST_F(BuilderCloudPageTest, AStructureChangeWaitsForTheCloudEditMode) {
    showPage();
    // The handler is set up before the click that opens the dialog. Just the title is typed: the
    // key "items" counted below is the one the dialog derives from "Items".
    const auto newTable = [&] {
        whenModal(QStringLiteral("newEntityDialog"), [](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("newEntityTitle")), QStringLiteral("Items"));
            dialog->findChild<QPushButton*>(QStringLiteral("createButton"))->click();
        });
        QTest::mouseClick(find<QPushButton>("builderNewTable"), Qt::LeftButton);
    };
    // Reads the table directly instead of asking the page. A value that is not an integer becomes
    // -1, which matches neither the 0 nor the 1 expected below.
    const auto tables = [&] {
        return exec->rawQuery(QStringLiteral("SELECT count(*) FROM meta_entity WHERE entity_key = 'items'"))
            .front()
            .at(0)
            .toInteger()
            .value_or(-1);
    };
    newTable();
    auto* banner = find<QLabel>("builderErrorBanner");
    ASSERT_TRUE(banner);
    // The refusal arrives asynchronously. Waiting for the banner first gives the zero count below
    // its meaning: the attempt is over, not still pending.
    settle([&] { return banner->isVisible(); });
    EXPECT_EQ(banner->text(),
              "This database is linked to the cloud database \"shop\". Switch on Cloud edit mode "
              "before changing its structure, so that the change reaches the other devices.");
    EXPECT_EQ(tables(), 0);

    QTest::mouseClick(find<QCheckBox>("builderCloudEditSwitch"), Qt::LeftButton);
    // The state is optional, and an unknown one counts as off. The second wait lets the switching
    // finish as well, so the next attempt does not run into it.
    settle([&] { return page->state().cloudEdit().maintenanceEnabled().value_or(false); });
    settle([&] { return !page->state().cloudEdit().maintenanceToggling(); });
    newTable();
    // The insert also happens after the dialog has closed, so the row is waited for instead of
    // being checked once.
    settle([&] { return tables() == 1; });
}

TEST_F(BuilderCloudPageTest, ASwitchAgainstAHangingServerComesBackWithItsFailure) {
    // Short enough for a test, long enough for the first load on a busy
    // machine.
    limit = 1500ms;
    showPage();
    // Set after showPage(), so the first load runs without the fault and the login made for the
    // switch meets it.
    server.setFault(QStringLiteral("auth/login"), FakeCloudFault::silent().keep());
    auto* toggle = find<QCheckBox>("builderCloudEditSwitch");
    QTest::mouseClick(toggle, Qt::LeftButton);
    // No answer comes, so it is the 1500 ms limit that ends the switching.
    settle([&] { return !page->state().cloudEdit().maintenanceToggling(); });
    EXPECT_TRUE(toggle->isEnabled());
    // The click had asked for the mode to go on; after the failure the box is back at its earlier
    // state.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(loggedText().contains(
        QLatin1String("Could not switch maintenance mode: Exception: Server response timeout")));
}

TEST_F(BuilderCloudPageTest, PublishingFromTheButtonSendsTheFormAndBindsTheDatabase) {
    showPage();
    auto* button = find<QPushButton>("builderPublishTemplate");
    ASSERT_TRUE(button && button->isEnabled());
    // Receives the form as the dialog first offers it, before the category is typed, which is why
    // the expected form below has an empty category.
    TemplatePublishFormData shown;
    whenModal(QStringLiteral("templatePublishDialog"), [&](QWidget* dialog) {
        auto* form = static_cast<TemplatePublishDialog*>(dialog);
        shown = form->formData();
        // The spaces around the text are deliberate: the request must carry "CRM" without them.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("publishCategory")), QStringLiteral(" CRM "));
        // The second handler is registered before Publish is clicked, because the question about
        // linking follows from that click.
        whenModal(QStringLiteral("templateBindDialog"), [&](QWidget* bind) {
            // Publishing is still under way while the question is open, so the page's button must
            // not be able to start it again.
            EXPECT_TRUE(button->isHidden() || !button->isEnabled());
            EXPECT_TRUE(bind->findChild<QLabel*>(QStringLiteral("bindText"))
                            ->text()
                            .startsWith(QLatin1String("Link this database to template sales, version 1.0.0,")));
            QTest::mouseClick(bind->findChild<QPushButton*>(QStringLiteral("bindButton")), Qt::LeftButton);
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("publishButton")), Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // The link row and the end of publishing are separate events, so both are waited for before
    // the results are read.
    settle([&] { return appMeta("template_uid") == QLatin1String("sales"); });
    settle([&] { return !page->state().publishing(); });
    // "sales" and "Sales" follow from the file name Sales.bq, and "3.1.0" from the product version
    // "3.1.0+12".
    EXPECT_EQ(shown, (TemplatePublishFormData{"new", "private", "sales", "Sales", "", "", "1.0.0", "3.1.0", ""}));
    const FakeCloudJson body = server.requestsTo(QStringLiteral("templates/publish")).last().json();
    EXPECT_EQ(body["category"], "CRM");
    // The fingerprint stored locally must equal the one inside the manifest that was sent, so the
    // link describes exactly the version that was published.
    EXPECT_EQ(appMeta("template_fingerprint").toStdString(),
              body["manifest_json"]["template_fingerprint"].get<std::string>());
    EXPECT_TRUE(loggedText().contains(QLatin1String("Template published to the private catalog.")));
    EXPECT_TRUE(loggedText().contains(QLatin1String("Database linked to the published template version.")));
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(BuilderCloudPageTest, CancellingThePublishDialogSendsNothing) {
    showPage();
    // Forgets the requests of the first load, so what the server records from here on belongs to
    // the dialog.
    server.clearRequests();
    whenModal(QStringLiteral("templatePublishDialog"), [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    });
    bool sawPublishing = false;
    // The flag stays set once publishing has been seen, which catches a short publishing state
    // that a single check at the end would miss.
    QObject::connect(&page->state(), &builder::BuilderPageState::changed, page,
                     [&] { sawPublishing |= page->state().publishing(); });
    QTest::mouseClick(find<QPushButton>("builderPublishTemplate"), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so the event loop gets 100 ms in
    // which an unwanted request could show up.
    QTest::qWait(100);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("templates/publish")).isEmpty());
    EXPECT_FALSE(sawPublishing);
    EXPECT_EQ(appMeta("template_uid"), "<none>");
}

// The dialog's New version autofill: the catalog's answer, an empty
// answer, an unreachable catalog, an empty code and an answer that comes
// after the user went back to New template.
TEST(TemplatePublishDialogTest, NewVersionAutofill) {
    // Builds the answer from reply text with the same parser that reads a catalog reply, so its
    // defaults for missing parts take part in the test.
    const auto detailOf = [](const char* reply) {
        return TemplateCatalogDetail::fromReply(nlohmann::ordered_json::parse(reply), QStringLiteral("crm-lite"));
    };
    struct Case {
        const char* name;
        const char* code;
        std::optional<TemplateCatalogDetail> answer;  // none: the read fails
        bool backToNew;
        TemplatePublishFormData expected;
    };
    // The starting values differ from those in the answers, so a comparison shows for each field
    // whether it was replaced or left alone. The last field, "kept", is changed by no case.
    TemplatePublishFormData initial{"new", "global", "", "Mine", "Old", "Old text", "2.0.9", "3.1.0", "kept"};
    // Starts from the initial form in New version mode, so a case lists just the fields that the
    // autofill changes.
    const auto with = [&initial](const char* code, std::function<void(TemplatePublishFormData&)> change) {
        TemplatePublishFormData f = initial;
        f.mode = QStringLiteral("new_version");
        f.templateUid = QString::fromUtf8(code);
        change(f);
        return f;
    };
    const Case cases[] = {
        {"found", "crm-lite",
         detailOf(R"({"template":{"template_uid":"crm-lite","name":" CRM Lite ","category":"Sales",
                      "description":"Small CRM"},"versions":[{"version":"1.2.0","min_app_version":"2.0.0"}]})"),
         false, with("crm-lite", [](TemplatePublishFormData& f) {
             // The name loses its outer spaces, and the version proposed is the one after the
             // catalog's: 1.2.0 becomes 1.2.1. The minimum app version is taken from that same
             // catalog entry.
             f.name = "CRM Lite";
             f.category = "Sales";
             f.description = "Small CRM";
             f.version = "1.2.1";
             f.minAppVersion = "2.0.0";
         })},
        {"empty reply", "crm-lite", detailOf("{}"), false, with("crm-lite", [](TemplatePublishFormData& f) {
             // An empty reply still replaces the old texts. The version becomes 1.0.1, while the
             // minimum app version stays at 3.1.0 because the reply names none.
             f.name = "Template";
             f.category = "";
             f.description = "";
             f.version = "1.0.1";
         })},
        {"unreachable", "crm-lite", std::nullopt, false,
         with("crm-lite", [](TemplatePublishFormData& f) { f.version = "2.0.10"; })},
        {"empty code", "", detailOf("{}"), false, with("", [](TemplatePublishFormData&) {})},
        {"late answer", "crm-lite", detailOf("{}"), true, with("crm-lite", [](TemplatePublishFormData& f) {
             // Everything except the code equals the initial form: the answer, arriving after the
             // return to New template, must not touch it.
             f.mode = "new";
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        TemplatePublishFormData start = initial;
        start.templateUid = QString::fromUtf8(c.code);
        // The answer is a parameter of the coroutine, kept in its frame: a
        // late answer may come after the dialog and its callback are gone.
        auto answerLater = [](std::optional<TemplateCatalogDetail> answer) -> QCoro::Task<TemplateCatalogDetail> {
            // The delay leaves time for the test to switch back to New template before the answer
            // exists.
            co_await QCoro::sleepFor(30ms);
            if (!answer) throw std::runtime_error("unreachable");
            co_return *answer;
        };
        // The callback counts its calls, which shows whether the dialog asked the catalog at all.
        // It ignores the code it is given.
        TemplatePublishDialog dialog(start, [&reads, answer = c.answer, answerLater](QString) {
            ++reads;
            return answerLater(answer);
        });
        dialog.show();
        auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("publishModeBox"));
        mode->setCurrentIndex(1);
        // Changing the index from code does not emit activated(), which Qt sends for a user's
        // choice, so the test emits it by hand.
        emit mode->activated(1);
        if (c.backToNew) {
            mode->setCurrentIndex(0);
            emit mode->activated(0);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.autofillBusy(); }, kWaitGuardMs));
        // Any answer still on its way arrives before the next case.
        QTest::qWait(100);
        // With an empty code there is nothing to look up, so no read is expected; otherwise
        // exactly one, even when the user goes back.
        EXPECT_EQ(reads, QString::fromUtf8(c.code).isEmpty() ? 0 : 1);
        const TemplatePublishFormData got = dialog.formData();
        EXPECT_EQ(got, c.expected) << got.templateUid.toStdString() << " " << got.name.toStdString() << " "
                                   << got.version.toStdString() << " " << got.minAppVersion.toStdString();
        // All cases start with the "global" setting, and neither the mode nor the answer may
        // change the note that goes with it.
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("publishNote"))->text(),
                  "Global publishing sends the template to moderation. Until approval, it is visible to "
                  "administrators for test install and update.");
        dialog.close();
    }
}

}  // namespace
