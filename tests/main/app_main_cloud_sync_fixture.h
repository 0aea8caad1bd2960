#pragma once

#include "main/app_main.h"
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

// The program as main builds it against the loopback cloud, shared by the
// program-level tests of cloud work.

inline bool appMainSyncSpinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Answers a modal question of the program once it shows: the first visible
// top-level widget named `name` gets `answer`. The program runs its dialogs
// and menus in loops of their own, so the answer comes from a timer.
// The watch ends with `owner`.
inline void answerWhenShown(const QString& name, std::function<void(QWidget*)> answer, QObject& owner) {
    auto* timer = new QTimer(&owner);
    QObject::connect(timer, &QTimer::timeout, [timer, name, answer = std::move(answer)] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->objectName() != name) continue;
            timer->stop();
            answer(w);
            return;
        }
    });
    timer->start(20);
}

// A table "item" (id, name) with its metadata and the given rows, as the
// builder makes it: the name is its key field, no search fields chosen.
inline void addItemTable(Sqlite3Executor& exec, const QString& rows) {
    MetaRepo(exec).ensureSchema();
    exec.rawUpdate(QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT)"));
    exec.rawUpdate(QStringLiteral("INSERT INTO item VALUES ") + rows);
    exec.rawUpdate(
        QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                       "VALUES ('item', 'item', 'Items', 'id', 'name');"
                       "INSERT INTO meta_field(entity_key, name, label, type, sort_order) "
                       "VALUES ('item', 'id', 'Id', 'int', 0), ('item', 'name', 'Name', 'text', 1)"));
}

// The program as main builds it, pointed at the loopback cloud: its
// preferences name the server and the account, its credential store holds
// the API key and the password. Each program has preferences of its own,
// so each is a device of its own.
class AppMainCloudSyncTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        m_server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        m_app = startProgram(m_view);
    }
    void TearDown() override {
        endProgram(m_app, m_session);
        TempDirTest::TearDown();
    }

    // `prefsFile`, when given, is the preference file the device keeps
    // across runs (its install id, its server device id, its leases);
    // otherwise its preferences live as long as the program.
    std::unique_ptr<AppMain> startProgram(QWidget& view, const QString& prefsFile = {}) const {
        std::unique_ptr<PreferenceStore> prefs;
        if (prefsFile.isEmpty())
            prefs = std::make_unique<MemoryPreferenceStore>();
        else
            prefs = std::make_unique<SettingsPreferenceStore>(prefsFile);
        prefs->setString(QStringLiteral("cloud_api_url"), m_server.apiBase());
        prefs->setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        // An update check just ran: the shell asks no feed during the test.
        prefs->setString(QStringLiteral("app_update_last_check_at_v1"),
                         QDateTime::currentDateTime().toString(Qt::ISODate));
        auto credentials = std::make_unique<MemoryCredentialStore>();
        waitForTask(credentials->write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(credentials->write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        if (!view.layout()) new QVBoxLayout(&view);
        return std::make_unique<AppMain>(view, std::move(prefs), std::move(credentials));
    }
    static void endProgram(std::unique_ptr<AppMain>& app, const std::shared_ptr<const DbSession>& session) {
        // The program closes the database once nothing shows it any more.
        if (app) app->state().dbSession().set(nullptr);
        QCoreApplication::processEvents();
        if (session) waitForTask(session->close());
        app.reset();
    }

    // A database file linked to the cloud database "shop", with `fill`
    // added to it.
    std::shared_ptr<const DbSession> linkedFile(const std::function<void(Sqlite3Executor&)>& fill,
                                                const QString& fileName) const {
        auto db = SqliteDb::openEncrypted(emptyFile(fileName));
        Sqlite3Executor exec(*db);
        exec.rawUpdate(QStringLiteral("CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT)"));
        exec.rawInsert(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'shop')"), {});
        exec.rawInsert(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('schema_version', '1')"), {});
        if (fill) fill(exec);
        return std::make_shared<const DbSession>(db->path(), 1, db, QStringLiteral("Shop"));
    }
    // Such a file, published as the program's open database.
    void openLinkedDatabase(const std::function<void(Sqlite3Executor&)>& fill = {},
                            const QString& fileName = QStringLiteral("shop.bq")) {
        m_session = linkedFile(fill, fileName);
        m_app->state().dbSession().set(m_session);
    }

    EntityBrowserController* browser() const {
        return m_app->state().currentEntityBrowserController().value().data();
    }
    // The browser shown on the open database, its rows read.
    void showBrowser() {
        AppRouter& router = m_app->state().appRouter();
        router.go(QStringLiteral("/entities"));
        ASSERT_EQ(router.location().path(), QStringLiteral("/entities"));
        ASSERT_TRUE(appMainSyncSpinUntil([&] { return browser() && !browser()->state().loadingRows; }))
            << "the browser did not show the table";
    }
    // The form of record `id` shown, with its name editor.
    QLineEdit* showRecord(qint64 id) {
        waitForTask(browser()->selectRow(SqlValue(id)));
        QLineEdit* name = nullptr;
        const bool shown = appMainSyncSpinUntil([&] {
            name = m_view.findChild<QLineEdit*>(QStringLiteral("editor:name"));
            return name && name->isVisible() && browser()->state().selectedId == SqlValue(id);
        });
        return shown ? name : nullptr;
    }

    // `text` typed over what the editor shows and left with Tab, as a user
    // does it.
    static void retype(QLineEdit& editor, const QString& text) {
        editor.setFocus();
        QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&editor, text);
        QTest::keyClick(&editor, Qt::Key_Tab);
    }

    // The builder's cloud edit switch clicked on as a user does it, once it
    // is offered; the switch goes to `editSwitch` for the click that ends
    // the mode.
    static void takeCloudEditMode(BuilderPage& builder, QCheckBox*& editSwitch) {
        builder::BuilderCloudEditController& editMode = builder.state().cloudEdit();
        ASSERT_TRUE(appMainSyncSpinUntil([&] {
            editSwitch = builder.findChild<QCheckBox*>(QStringLiteral("builderCloudEditSwitch"));
            return editSwitch && editSwitch->isVisible() && editSwitch->isEnabled();
        })) << "the builder offers no cloud edit mode";
        QTest::mouseClick(editSwitch, Qt::LeftButton);
        ASSERT_TRUE(appMainSyncSpinUntil(
            [&] { return editMode.maintenanceEnabled().value_or(false) && !editMode.maintenanceToggling(); }))
            << "the cloud edit mode was not taken";
    }

    // The builder of `app`'s open database, loaded, in a fresh page.
    static BuilderPage* showBuilder(AppMain& app, QWidget& view) {
        app.state().builderEnabled().setEnabled(true);
        app.state().appRouter().go(QStringLiteral("/entities"));
        app.state().appRouter().go(QStringLiteral("/builder"));
        // The pages left go now: the test's loop runs no deferred deletes of
        // its own, and a dialog's loop would run them under its feet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BuilderPage* page = nullptr;
        appMainSyncSpinUntil([&] {
            page = nullptr;
            for (BuilderPage* p : view.findChildren<BuilderPage*>())
                if (p->isVisible()) page = p;
            return page && !page->state().loading() && textEntry(view);
        });
        return page;
    }
    // The palette's entry of a text field.
    static QToolButton* textEntry(QWidget& view) {
        const QList<builder::FieldTemplate>& templates = builder::fieldTemplates();
        for (int i = 0; i < templates.size(); ++i) {
            if (templates[i].kind != builder::FieldTemplateKind::data || templates[i].type != QLatin1String("text"))
                continue;
            for (QToolButton* entry : view.findChildren<QToolButton*>(QStringLiteral("paletteEntry%1").arg(i)))
                if (entry->isVisible() && entry->isEnabled()) return entry;
        }
        return nullptr;
    }
    // A text field labelled `label` added to the builder's table, as a user
    // does it: the palette's entry, the label typed, Create.
    static void addTextField(QWidget& view, const QString& label, QObject& answers) {
        answerWhenShown(
            QStringLiteral("newFieldDialog"),
            [label](QWidget* dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("newFieldLabel")), label);
                dialog->findChild<QPushButton*>(QStringLiteral("createButton"))->click();
            },
            answers);
        QToolButton* entry = textEntry(view);
        ASSERT_TRUE(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
    }

    // As the host does once the window was asked to close: the app ends as
    // soon as its window has closed. False when the window stays.
    bool endsWhenTheWindowCloses(int ms) {
        return appMainSyncSpinUntil(
            [&] {
                if (!m_app) return true;
                if (m_view.isVisible()) return false;
                m_app->state().dbSession().set(nullptr);
                m_app.reset();
                return true;
            },
            ms);
    }

    // `other` signed in to the same account and registered as a device of
    // its own, whose id goes to `device`.
    void signInOtherDevice(FakeCloudTestClient& other, qint64& device) const {
        const auto login = other.post(m_server.url(QStringLiteral("auth/login")),
                                      {{"email", "ann@example.org"}, {"password", "secret"}});
        ASSERT_EQ(login.status, 200);
        other.setToken(QString::fromStdString(login.json()["token"].get<std::string>()));
        device = other.post(m_server.url(QStringLiteral("cloud/device_register")), {{"install_id", "other"}})
                     .json()
                     .value("device_id", qint64(0));
        ASSERT_GT(device, 0);
    }

    // The texts of the snack bars shown or waiting, oldest first.
    QStringList snackTexts() const {
        QStringList out;
        for (const SnackBarView* bar : m_view.findChildren<SnackBarView*>()) out << bar->bar().text;
        return out;
    }
    // Dismisses every snack bar, as the user would, and waits until they are gone.
    void dismissSnackBars() {
        for (SnackBarView* bar : m_view.findChildren<SnackBarView*>()) bar->dismiss();
        // Their deletion is deferred, and the test's loop runs no deferred deletes of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(appMainSyncSpinUntil([&] { return m_view.findChildren<SnackBarView*>().isEmpty(); }));
    }

    FakeCloudServer m_server;
    // The clock of the record screens' timers where a test sets it.
    ManualTimerClock m_clock;
    QWidget m_view;
    std::unique_ptr<AppMain> m_app;
    std::shared_ptr<const DbSession> m_session;
};
