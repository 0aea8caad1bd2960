/*
 * Runs the template catalog inside the app's own state, router and view. A test fills the server's
 * model with addTemplate, signs in if it needs an account, and calls showCatalog, which builds the
 * app and waits for the first load. After that it works with click, waitForDialog and the readers
 * for snack bars and files. openDatabase, catalog, location and shownSnackBars use objects that
 * showCatalog creates, so they must not be called before it.
 */
#pragma once

#include "app/app_router.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session_provider.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/shell/shell_page.h"
#include "presentation/features/templates/template_card.h"
#include "presentation/features/templates/template_catalog_page.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

// The app as main builds it (state, router, the router's view with its
// snack bar messenger) over a loopback catalog and a temporary documents
// folder, shown at /templates. The catalog holds templates the tests add to
// the server's model; the cloud connection points at the server, with an
// account when a test signs in.
class TemplateCatalogAppTest : public TempDirTest {
protected:
    using Json = nlohmann::ordered_json;

    // SetUp registers this account on the server, but the app does not know it until signIn stores
    // it.
    static constexpr char kAccount[] = "ann@example.org";
    static constexpr char kPassword[] = "secret";

    // The server's address and API key are stored before an AppState exists, ready for showCatalog
    // to pass on. No e-mail or password is stored, so a test starts signed out.
    void SetUp() override {
        TempDirTest::SetUp();
        server.addAccount(QLatin1String(kAccount), QLatin1String(kPassword));
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        waitForTask(credentials->write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
    }

    void TearDown() override {
        // The state is null if the test did not call showCatalog. Otherwise an update check may
        // still be running, and it has to end while the state is alive.
        if (m_state) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_state->appUpdate().value().checking; }, kWaitGuardMs));
        }
        // Dialogs close first, then the view goes, and the databases are disposed last, so no
        // widget is left that could still use them.
        closeDialogs();
        m_view.reset();
        if (m_state) {
            if (auto s = m_state->dbSession().value()) s->db()->dispose();
        }
        for (const auto& db : m_opened) db->dispose();
    }

    // The e-mail goes to the preferences and the password to the credential store. Call it before
    // showCatalog, so that the first load already finds the account.
    void signIn() {
        prefs.setString(QStringLiteral("cloud_email"), QLatin1String(kAccount));
        waitForTask(credentials->write(CredentialStore::kCloudPass, QLatin1String(kPassword)));
    }

    QString documents() const { return path(QStringLiteral("docs")); }

    // A package that builds a database with one entity table "people" and
    // two seed rows.
    static FakeCloudModel::TemplateVersion version(const QString& number, const QString& changelog = {}) {
        FakeCloudModel::TemplateVersion v;
        v.version = number;
        v.changelog = changelog;
        // The parts have to agree: the schema creates the tables, meta registers people as an
        // entity with the field "name", and the seed fills the id and name columns declared here.
        v.schema = Json::parse(R"({"tables":[
            {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},{"name":"value","type":"text"}]},
            {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},{"name":"table_name","type":"text"}]},
            {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                            {"name":"name","type":"text"}]},
            {"name":"people","columns":[{"name":"id","type":"integer","pk":true},{"name":"name","type":"text"}]}]})");
        v.meta = Json::parse(R"({"meta_entity":[{"entity_key":"people","table_name":"people"}],
                                 "meta_field":[{"id":1,"entity_key":"people","name":"name"}]})");
        v.seed = Json::parse(R"({"people":[{"id":1,"name":"Ann"},{"id":2,"name":"Bob"}]})");
        v.manifest = Json::parse(R"({"tables":[{"name":"people","columns":["id","name"]}]})");
        return v;
    }

    FakeCloudModel::Template& addTemplate(const QString& uid, const QString& name,
                                          QList<FakeCloudModel::TemplateVersion> versions = {version("1.0")},
                                          const QString& category = {}) {
        // Creates the entry on first use. A second call with the same uid overwrites the fields
        // set below. The reference points into the server's model, so a test can go on changing
        // the template through it.
        FakeCloudModel::Template& t = server.model().templates[uid];
        t.uid = uid;
        t.name = name;
        t.category = category;
        t.description = QStringLiteral("Customers and orders");
        t.visibility = QStringLiteral("global");
        t.status = QStringLiteral("published");
        // Depends on the account that SetUp registered, so the template belongs to the same user
        // that signIn uses.
        t.ownerUserId = server.model().account(QLatin1String(kAccount))->userId;
        t.versions = std::move(versions);
        return t;
    }

    // A real encrypted database file, opened and published as the open
    // database.
    std::shared_ptr<const DbSession> openDatabase(const QString& file, const QString& name) {
        // An existing file is opened with its contents, so a second call with the same name keeps
        // the data. The SQL below can run again on it because of IF NOT EXISTS and OR REPLACE.
        if (!QFile::exists(path(file))) emptyFile(file);
        auto db = SqliteDb::openEncrypted(path(file));
        db->connection()->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                                 "INSERT OR REPLACE INTO app_meta VALUES ('schema_version', '4');"));
        // The 4 has to match the schema_version row written above.
        auto session = std::make_shared<const DbSession>(path(file), 4, std::shared_ptr<SqliteDb>(db), name);
        // From here on this is the app's open database, and TearDown disposes the session it finds
        // there.
        m_state->dbSession().set(session);
        return session;
    }

    // Builds the app and shows /templates; waits for the first load.
    TemplateCatalogPage* showCatalog(QSize size = QSize(900, 700)) {
        AppState::Options options;
        options.documentsFolder = [this] { return documents(); };
        // Both feeds point at the local machine, so the update check stays off the network.
        // TearDown waits for its end and ignores its result.
        options.update.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
        m_state = std::make_unique<AppState>(prefs, options);
        m_state->setCredentials(credentials);
        // The catalog options are changed before go() below brings up the page that works with
        // them.
        m_state->templateCatalogOptions().limits = CloudHttpLimits::uniform(std::chrono::milliseconds(3000));
        // The public fallbacks are never asked in these tests.
        m_state->templateCatalogOptions().endpointForPreset = [](CloudApiPreset) -> QCoro::Task<CloudApiEndpointConfig> {
            co_return CloudApiEndpointConfig{};
        };
        m_view = std::make_unique<RouterView>(m_state->appRouter());
        // The view is the parent and deletes the messenger with itself, so no pointer is kept.
        new SnackBarMessenger(m_view.get(), &m_state->snackBarLog());
        m_view->resize(size);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        m_state->appRouter().go(QStringLiteral("/templates"));
        TemplateCatalogPage* page = catalog();
        EXPECT_TRUE(page);
        if (page) {
            // A timeout is recorded as a failure but the page is still returned; the result is
            // null when /templates did not bring up the catalog page.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->controller().loading(); }, kWaitGuardMs));
        }
        return page;
    }

    TemplateCatalogPage* catalog() const {
        // The router's view holds a shell page and the catalog is its child. Either cast gives
        // null when another page is shown, so callers can use this to see whether the catalog is
        // up.
        auto* frame = qobject_cast<ShellPage*>(m_view->page());
        return frame ? qobject_cast<TemplateCatalogPage*>(frame->child()) : nullptr;
    }

    QString location() const { return m_state->appRouter().location().path(); }

    // The modal dialog of this kind once it is shown, or null.
    template <typename Dialog>
    Dialog* waitForDialog(int timeoutMs = kWaitGuardMs) {
        Dialog* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Assigned again at each poll, so a modal of another type leaves it null and the
                // wait goes on.
                found = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                return found && found->isVisible();
            },
            timeoutMs);
        return shown ? found : nullptr;
    }

    // Rejects one modal after another, as closing one can uncover the next. A modal that is not a
    // QDialog cannot be rejected, so the loop stops there instead of finding it again without end.
    void closeDialogs() {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog) break;
            dialog->reject();
            QApplication::processEvents();
        }
    }

    static void click(QAbstractButton* button) {
        // A failed ASSERT leaves this helper but not the calling test, which goes on without the
        // click.
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QStringList shownSnackBars() const {
        QStringList texts;
        for (SnackBarView* bar : m_view->findChildren<SnackBarView*>()) texts << bar->bar().text;
        return texts;
    }

    QStringList databaseFiles() const {
        // Gives file names without their path, and an empty list while the folder does not exist
        // yet.
        return QDir(QDir(documents()).filePath(QStringLiteral("databases"))).entryList(QDir::Files);
    }

    // Members are destroyed in reverse order, so the state goes before the credentials,
    // preferences and server it was built over.
    FakeCloudServer server;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<RouterView> m_view;
    // Further databases for TearDown to dispose. A test adds them itself, since openDatabase does
    // not.
    QList<std::shared_ptr<SqliteDb>> m_opened;
};
