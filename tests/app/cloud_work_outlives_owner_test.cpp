// Cloud work that outlives the screen that started it: the database gate
// and the settings dialog as the app builds them (state, router, root view)
// over the loopback cloud and a credential store that answers from the
// event loop as the system keyring does, with the server holding one
// request of a flow until the test releases it. The screen goes the way the
// router lets pages go (deleteLater), at each wait of the flow and while a
// modal box of the flow is up; then the held replies arrive. Nothing may
// touch what is gone (the sanitizer build fails the test on any use after
// free), and each case checks the one outcome the flow must give: work
// whose request had gone to the publisher or the dump is finished and kept,
// work still in the gate's own steps is dropped without asking anything
// more of the server.
#include "app/app_router.h"
#include "app/app_state.h"
#include "app/brelloquin_app.h"
#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_schema_publish_service.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/last_db_store.h"
#include "application/cloud/pending_cloud_links.h"
#include "application/cloud/unconfirmed_cloud_uploads.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "presentation/features/database/when_modal_with_child.h"
#include "support/cloud/cloud_flow_wait.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/cloud/queued_credential_store.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace {

// "Mine" is linked to the cloud database "shop", "Notes" is not linked, and
// the account also holds "orders" (with rows) without a local copy.
class CloudWorkOutlivesOwnerTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        user = server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("ann@example.org"));
        runToEnd(credentials->write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        runToEnd(credentials->write(CredentialStore::kCloudPass, QStringLiteral("secret")));
        mine = makeDb(QStringLiteral("mine.bq"), QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', 'shop');"));
        notes = makeDb(QStringLiteral("notes.bq"), QString());
        LastDbStore store(prefs);
        store.addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Mine"), mine, QStringLiteral("t")));
        store.addDbEntry(DbEntry(QStringLiteral("2"), QStringLiteral("Notes"), notes, QStringLiteral("t")));
        prefs.setBool(QStringLiteral("last_db_open_ok"), false);
    }
    void TearDown() override {
        server.clearFault(m_held);
        server.releaseHeld();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_window.get() && w->isVisible()) w->close();
        m_root.reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_state) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_state->appUpdate().value().checking; }, kWaitGuardMs));
        }
        QThreadPool::globalInstance()->waitForDone(10000);
        m_state.reset();
    }

    QString makeDb(const QString& name, const QString& extra) {
        const QString file = emptyFile(name);
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                                 "INSERT INTO app_meta VALUES ('schema_version', '1');"
                                                 "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT, template_seed_data INTEGER);"
                                                 "CREATE TABLE meta_field (entity_key TEXT, name TEXT);") +
                                  extra);
        db->dispose();
        return file;
    }

    // A cloud database with rows and no local copy, for downloads.
    void publishOrders() {
        const QString source = makeDb(QStringLiteral("source.bq"),
                                      QStringLiteral("INSERT INTO meta_entity VALUES ('orders', 'orders', 0);"
                                                     "INSERT INTO meta_field VALUES ('orders', 'id'), ('orders', 'title');"
                                                     "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
                                                     "INSERT INTO orders VALUES ('o1', 'One'), ('o2', 'Two');"));
        CloudSchemaPublishService publisher(prefs, *credentials);
        const auto published = runToEnd(publisher.publishDbStructure(
            std::nullopt, true, source, QStringLiteral("Orders"), std::make_shared<const CloudSchemaPublishMessages>()));
        ASSERT_TRUE(published.value);
        server.clearRequests();
    }

    DbGatePage* showGate() {
        AppState::Options options;
        options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        options.update.feeds.euFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/feed.json"));
        options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
        options.credentials = credentials;
        m_state = std::make_unique<AppState>(prefs, options);
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_root = std::make_unique<BrelloquinApp>(*m_state);
        layout->addWidget(m_root.get());
        m_window->resize(900, 700);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        auto* page = m_root->findChild<DbGatePage*>();
        EXPECT_TRUE(page);
        // Settled once its first cloud list (which holds "shop") is in: the
        // gate has signed in, and a flow started now is the only one asking.
        if (page) {
            EXPECT_TRUE(QTest::qWaitFor(
                [page] {
                    return !page->state().busy() && !page->state().cloud().cloudBusy() &&
                           !page->state().cloud().cloudLinksLoading() && !page->state().cloud().cloudDbs().isEmpty();
                },
                kWaitGuardMs));
        }
        return page;
    }

    // The screen goes as the router lets a page go: deleted once control is
    // back in the event loop that runs now (a modal box's, when one is up).
    void closeScreen() {
        QPointer<QWidget> root(m_root.release());
        root->deleteLater();
        EXPECT_TRUE(QTest::qWaitFor([&] { return root.isNull(); }, kWaitGuardMs));
    }

    // The cloud button of the card `title`, of a local card or of a
    // cloud-only one.
    QToolButton* cloudButton(DbGatePage* page, const QString& title, bool local = true) {
        for (DbGateTileCard* c : page->tileFlow()->cards())
            if (c->tile().title == title && c->tile().entry.has_value() == local)
                return c->findChild<QToolButton*>(QStringLiteral("dbTileCloud"));
        return nullptr;
    }

    // Holds the first request to `path` from now on.
    void holdUntilAsked(const QString& path) {
        m_held = path;
        server.setFault(path, FakeCloudFault::held());
    }
    // Waits for the held request and closes the screen.
    void closeOnceHeld() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(m_held) == 1; }, kWaitGuardMs)) << m_held.toStdString();
        closeScreen();
    }
    // Lets the held reply go; returns how many requests had come by then.
    qsizetype release() {
        server.clearFault(m_held);
        const qsizetype asked = server.requests().size();
        EXPECT_EQ(server.releaseHeld(), 1);
        return asked;
    }
    QStringList pathsFrom(qsizetype from) const { return requestPathsFrom(server, from); }
    qsizetype cloudDbCount() { return server.model().databasesOf(user).size(); }

    FakeCloudServer server;
    qint64 user = 0;
    MemoryPreferenceStore prefs;
    std::shared_ptr<QueuedCredentialStore> credentials = std::make_shared<QueuedCredentialStore>();
    QString mine;
    QString notes;
    QString m_held;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<BrelloquinApp> m_root;
};

// An upload from a card, the gate closed while each of its requests waits.
// The gate first reads the account's list itself (its sign-in is still the
// one of its own list, so it only pings and lists) and stops there when it
// has gone: nothing is made and nothing more is asked. From the publisher's
// sign-in on the upload is the publisher's: it ends, the server makes the
// cloud copy, and the link waits in the pending links for the next opening
// of the file.
TEST_F(CloudWorkOutlivesOwnerTest, AnUploadOutlivesTheGateAtEveryWait) {
    const struct {
        const char* wait;
        bool made;
    } cases[] = {
        {"ping", false},
        {"auth/login", true},
        {"cloud/device_register", true},
        {"cloud/bootstrap", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        server.clearRequests();
        // Each case registers this device anew.
        prefs.remove(CloudDeviceIdentity::kServerDeviceIdKey);
        DbGatePage* page = showGate();
        ASSERT_TRUE(page);
        const qsizetype cloudDbsBefore = cloudDbCount();
        holdUntilAsked(QString::fromLatin1(c.wait));
        whenModalWithChild(QStringLiteral("dbQuestionUpload"), [](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbQuestionUpload")), Qt::LeftButton);
        });
        QTest::mouseClick(cloudButton(page, QStringLiteral("Notes")), Qt::LeftButton);
        closeOnceHeld();
        const qsizetype asked = release();
        if (c.made) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return PendingCloudLinks(prefs).readPublication(notes).has_value(); },
                                        kWaitGuardMs))
                << pathsFrom(asked).join(u' ').toStdString();
        }
        drainQueuedWork();
        const std::optional<CloudSchemaPublishResult> made = PendingCloudLinks(prefs).readPublication(notes);
        EXPECT_EQ(made.has_value(), c.made);
        EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), c.made ? 1 : 0);
        EXPECT_EQ(cloudDbCount(), cloudDbsBefore + (c.made ? 1 : 0));
        if (made) {
            const FakeCloudModel::Database* copy = server.model().database(made->dbName);
            ASSERT_TRUE(copy) << made->dbName.toStdString();
            EXPECT_EQ(copy->displayName, QStringLiteral("Notes"));
        } else {
            EXPECT_EQ(pathsFrom(asked), QStringList());
        }
        EXPECT_FALSE(UnconfirmedCloudUploads(prefs).read(notes));
        // The next case starts from a gate of its own over the same files.
        PendingCloudLinks(prefs).clear(notes);
        TearDown();
    }
}

// A download from a cloud-only card, the gate closed while each of its
// requests waits: once the dump was asked for, the file is still made from
// it and listed; closed during the sign-in, the download is dropped there,
// asks for no dump and leaves no file behind.
TEST_F(CloudWorkOutlivesOwnerTest, ADownloadOutlivesTheGateAtEveryWait) {
    publishOrders();
    const struct {
        const char* wait;
        bool made;
    } cases[] = {
        {"auth/login", false},
        {"cloud/dump", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        const auto listed = [this]() -> std::optional<DbEntry> {
            for (const DbEntry& entry : LastDbStore(prefs).loadDbList())
                if (entry.name() == QLatin1String("Orders")) return entry;
            return std::nullopt;
        };
        DbGatePage* page = showGate();
        ASSERT_TRUE(page);
        holdUntilAsked(QString::fromLatin1(c.wait));
        // The cloud-only card comes with the gate's cloud list.
        QToolButton* orders = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (orders = cloudButton(page, QStringLiteral("Orders"), false)); },
                                    kWaitGuardMs));
        QTest::mouseClick(orders, Qt::LeftButton);
        closeOnceHeld();
        const qsizetype asked = release();
        if (c.made) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return listed().has_value(); }, kWaitGuardMs));
        }
        drainQueuedWork();
        TearDown();
        const std::optional<DbEntry> entry = listed();
        EXPECT_EQ(entry.has_value(), c.made);
        if (entry) {
            // The file holds the cloud database's rows.
            auto db = SqliteDb::openEncrypted(entry->path());
            EXPECT_EQ(db->connection()->query(QStringLiteral("SELECT count(*) FROM orders")).front().at(0).toText(),
                      QStringLiteral("2"));
            db->dispose();
        } else {
            EXPECT_EQ(pathsFrom(asked), QStringList());
            QDirIterator files(path(QStringLiteral("docs")), QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                EXPECT_FALSE(QFileInfo(file).fileName().startsWith(QLatin1String("orders"), Qt::CaseInsensitive))
                    << file.toStdString();
            }
        }
        // The next case downloads from a cloud-only card again.
        if (entry) LastDbStore(prefs).removeDbEntry(entry->id());
    }
}

// A modal box of a cloud flow is up when the gate goes: the box goes with
// it and the flow ends there. The question unanswered uploads nothing; the
// error box of an upload the server refused leaves nothing made, nothing
// linked and no upload to look for later.
TEST_F(CloudWorkOutlivesOwnerTest, TheGateGoesWhileACloudFlowShowsABox) {
    const struct {
        const char* name;
        const char* boxChild;
        // The upload fails with the cloud error box.
        bool failing;
    } cases[] = {
        {"the upload question", "dbQuestionUpload", false},
        {"the cloud error of a failed upload", "dbCloudErrorOk", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        DbGatePage* page = showGate();
        ASSERT_TRUE(page);
        const qsizetype cloudDbsBefore = cloudDbCount();
        if (c.failing) {
            server.setFault(QStringLiteral("cloud/bootstrap"),
                            FakeCloudFault::answer(500, R"({"error":"disk full"})", "application/json"));
        }
        bool closed = false;
        if (c.failing) {
            whenModalWithChild(QStringLiteral("dbQuestionUpload"), [](QWidget* dialog) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dbQuestionUpload")), Qt::LeftButton);
            });
        }
        whenModalWithChild(QString::fromLatin1(c.boxChild), [&](QWidget* box) {
            QPointer<QWidget> shown(box);
            closeScreen();
            closed = true;
            // A box that stayed would still be answered.
            if (shown) QTest::mouseClick(shown->findChild<QPushButton*>(QString::fromLatin1(c.boxChild)), Qt::LeftButton);
        });
        QTest::mouseClick(cloudButton(page, QStringLiteral("Notes")), Qt::LeftButton);
        // The box's own event loop ends with the box, and the flow that
        // waited on it resumes before control is back here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kWaitGuardMs));
        EXPECT_FALSE(QApplication::activeModalWidget());
        drainQueuedWork();
        EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), c.failing ? 1 : 0);
        EXPECT_EQ(cloudDbCount(), cloudDbsBefore);
        EXPECT_FALSE(PendingCloudLinks(prefs).readPublication(notes));
        EXPECT_FALSE(UnconfirmedCloudUploads(prefs).read(notes));
        server.clearFault(QStringLiteral("cloud/bootstrap"));
        TearDown();
    }
}

// The settings dialog, opened from the gate, closed while each of its
// server checks waits: the check ends without touching the dialog and keeps
// nothing of its outcome (no account mark, no device registered here), and
// the gate refreshes its list as it does after every close.
TEST_F(CloudWorkOutlivesOwnerTest, SettingsCloseWhileTheirServerChecksWait) {
    const char* const waits[] = {"ping", "auth/login", "account/subscription", "cloud/device_register"};
    for (const char* wait : waits) {
        SCOPED_TRACE(wait);
        DbGatePage* page = showGate();
        ASSERT_TRUE(page);
        holdUntilAsked(QString::fromLatin1(wait));
        const qsizetype lists = server.requestsTo(QStringLiteral("cloud/list")).size();
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(m_held) == 1; }, kWaitGuardMs));
        QPointer<QWidget> settings = m_window->findChild<QDialog*>(QStringLiteral("settingsDialog"));
        ASSERT_TRUE(settings);
        QTest::mouseClick(settings->findChild<QPushButton*>(QStringLiteral("settingsClose")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); }, kWaitGuardMs));
        const qsizetype asked = release();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("cloud/list")).size() > lists; }, kWaitGuardMs));
        drainQueuedWork();
        TearDown();
        EXPECT_FALSE(prefs.contains(QStringLiteral("cloud_account_last_ok_v1")));
        EXPECT_FALSE(prefs.contains(CloudDeviceIdentity::kServerDeviceIdKey));
        // Only the held check may have registered; none after it.
        EXPECT_FALSE(pathsFrom(asked).contains(QStringLiteral("cloud/device_register")))
            << pathsFrom(asked).join(u' ').toStdString();
    }
}

}  // namespace
