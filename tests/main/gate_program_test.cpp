// The program as main builds it, at its start page: local databases, signed
// in to the loopback cloud, whose list of cloud databases answers only when
// the test lets it. What the user aims at before the list arrives (a card, a
// card's upload button) is still there once it has arrived, and a click
// there does what it did before; a linked card claims nothing of its cloud
// database before the list is there; the cards of cloud databases without a
// local copy come below a line under the local ones.
#include "main/app_main.h"

#include "app/app_router.h"
#include "app/app_state.h"
#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session.h"
#include "application/db/db_path_utils.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "presentation/features/database/when_modal_with_child.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kEmail = QStringLiteral("ann@example.org");
const QString kPassword = QStringLiteral("secret");

// What the pointer is over: the card, and whether it is that card's cloud
// button (else some other part of the card).
struct GatePointTarget {
    QString title;
    bool cloudButton = false;
    bool operator==(const GatePointTarget&) const = default;
};

// Each card's place and its cloud button's place in the window, by title.
using GatePlaces = QMap<QString, QPair<QRect, QRect>>;

class GateProgramTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The program's documents folder lies in the test's own home.
        m_savedHome = qgetenv("HOME");
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home"))));
        qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
        m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        ASSERT_TRUE(m_documents.startsWith(path(QStringLiteral("home")))) << m_documents.toStdString();
    }
    void TearDown() override {
        stopProgram();
        QThreadPool::globalInstance()->waitForDone(10000);
        qputenv("HOME", m_savedHome);
        TempDirTest::TearDown();
    }

    // A database made as the program makes a new one, in `folder` of the
    // databases folder, with a table of visits; `cloudName` links it to
    // that cloud database.
    QString makeDatabase(const QString& folder, const QString& title, const QString& cloudName = {}) {
        builder::NewDbWork made =
            builder::NewDbWork::run(m_documents + QStringLiteral("/databases/") + folder, title);
        EXPECT_FALSE(made.error);
        if (made.error) return {};
        {
            Sqlite3Executor exec(*made.db);
            SyncLogStore(exec).ensureSchema();
            BuilderRepo repo(exec);
            const QString visits = QStringLiteral("visits");
            repo.createEntity(visits, visits, QStringLiteral("Visits"), false);
            repo.createField(visits, visits, QStringLiteral("who"), QStringLiteral("Who"), QStringLiteral("text"), 1,
                             false, false);
            if (!cloudName.isEmpty())
                exec.rawInsert(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('cloud_db_name', ?)"),
                               {SqlValue(cloudName)});
        }
        made.db->dispose();
        return made.path;
    }

    // A cloud account holding "shop" and the cloud databases of the titles
    // `cloudOnly`, whose list the server holds until the test lets it go.
    FakeCloudServer& startServer(const QStringList& cloudOnly) {
        m_server = std::make_unique<FakeCloudServer>();
        m_server->addAccount(kEmail, kPassword);
        m_server->createDatabase(kEmail, QStringLiteral("shop"), QStringLiteral("Shop"));
        for (const QString& title : cloudOnly) m_server->createDatabase(kEmail, title.toLower(), title);
        m_server->setFault(QStringLiteral("cloud/list"), FakeCloudFault::held());
        return *m_server;
    }

    // Starts the program over the listed databases, signed in to the server.
    void startProgram(const QList<DbEntry>& entries) {
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        m_prefs = prefs.get();
        prefs->setString(QStringLiteral("cloud_api_url"), m_server->apiBase());
        prefs->setString(QStringLiteral("cloud_email"), kEmail);
        // An update check just ran: the shell asks no feed during the test.
        prefs->setString(QStringLiteral("app_update_last_check_at_v1"),
                         QDateTime::currentDateTime().toString(Qt::ISODate));
        const LastDbStore store(*prefs);
        store.saveDbList(entries);
        store.setLastOpenOk(false);
        auto credentials = std::make_unique<MemoryCredentialStore>();
        waitForTask(credentials->write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(credentials->write(CredentialStore::kCloudPass, kPassword));
        m_view = std::make_unique<QWidget>();
        new QVBoxLayout(m_view.get());
        m_app = std::make_unique<AppMain>(*m_view, std::move(prefs), std::move(credentials));
    }

    void stopProgram() {
        if (!m_app) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_view.get() && w->isVisible()) w->close();
        DbGatePage* gate = page();
        if (gate) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page() || !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
        }
        const std::shared_ptr<const DbSession> session = m_app->state().dbSession().value();
        // The gate shown again opens nothing by itself.
        LastDbStore(*m_prefs).setLastOpenOk(false);
        m_app->state().dbSession().set(nullptr);
        QCoreApplication::processEvents();
        if (session) waitForTask(session->close());
        m_app.reset();
        m_view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_server) m_server->releaseHeld();
    }

    DbGatePage* page() const { return m_view ? m_view->findChild<DbGatePage*>() : nullptr; }

    // The page's cards shown, their cloud state settled, the entrance
    // animation over and every layout done.
    bool settled(int cards) {
        const bool ready = QTest::qWaitFor(
            [&] {
                DbGatePage* gate = page();
                if (!gate || gate->state().busy() || gate->state().cloud().cloudLinksLoading()) return false;
                if (gate->tileFlow()->cards().size() != cards) return false;
                const QGraphicsEffect* fade = gate->findChild<QFrame*>(QStringLiteral("dbGatePanel"))->graphicsEffect();
                return !fade || !fade->isEnabled();
            },
            kWaitGuardMs);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        return ready;
    }

    GatePlaces places() const {
        GatePlaces out;
        QWidget* window = m_view->window();
        for (DbGateTileCard* card : page()->tileFlow()->cards()) {
            const auto* cloud = card->findChild<QToolButton*>(QStringLiteral("dbTileCloud"));
            out.insert(card->tile().title,
                       {QRect(card->mapTo(window, QPoint(0, 0)), card->size()),
                        cloud ? QRect(cloud->mapTo(window, QPoint(0, 0)), cloud->size()) : QRect()});
        }
        return out;
    }

    // What a click at `point` of the window lands on.
    std::optional<GatePointTarget> targetAt(const QPoint& point) const {
        QWidget* hit = m_view->window()->childAt(point);
        bool cloudButton = false;
        for (QWidget* w = hit; w; w = w->parentWidget()) {
            if (w->objectName() == QLatin1String("dbTileCloud")) cloudButton = true;
            if (auto* card = qobject_cast<DbGateTileCard*>(w)) return GatePointTarget{card->tile().title, cloudButton};
        }
        return std::nullopt;
    }

    // A click at `point` of the window, given to the widget there as the
    // window gives it.
    void clickAt(const QPoint& point) {
        QWidget* window = m_view->window();
        QWidget* hit = window->childAt(point);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, point));
    }

    QByteArray m_savedHome;
    QString m_documents;
    std::unique_ptr<FakeCloudServer> m_server;
    std::unique_ptr<QWidget> m_view;
    std::unique_ptr<AppMain> m_app;
    // The program's preferences, while it runs.
    MemoryPreferenceStore* m_prefs = nullptr;
};

// Before the cloud list arrives the user aims at "Clinic" or at the upload
// button of "Tiny"; the list then adds cards of cloud databases without a
// local copy, one or several, below the local cards. Every card already
// shown keeps its place, the point
// still lands on what it was aimed at, and the click there opens Clinic or
// starts the upload of Tiny.
TEST_F(GateProgramTest, WhatThePointerAimsAtStaysUnderItWhileTheCloudListArrives) {
    const struct {
        const char* name;
        QStringList cloudOnly;
        GatePointTarget aim;
    } cases[] = {
        {"one cloud card, a card aimed at", {QStringLiteral("Plans")}, {QStringLiteral("Clinic"), false}},
        {"one cloud card, an upload button aimed at",
         {QStringLiteral("Plans")},
         {QStringLiteral("Tiny"), true}},
        {"several cloud cards, a card aimed at",
         {QStringLiteral("Plans"), QStringLiteral("Stock"), QStringLiteral("Archive")},
         {QStringLiteral("Clinic"), false}},
        {"several cloud cards, an upload button aimed at",
         {QStringLiteral("Plans"), QStringLiteral("Stock"), QStringLiteral("Archive")},
         {QStringLiteral("Tiny"), true}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files and an account of its own: an upload links its file and
        // adds a cloud database.
        const QString folder = QString::number(++run);
        const QString clinic = makeDatabase(folder, QStringLiteral("Clinic"));
        const QString tiny = makeDatabase(folder, QStringLiteral("Tiny"));
        const QString shop = makeDatabase(folder, QStringLiteral("Shop"), QStringLiteral("shop"));
        FakeCloudServer& server = startServer(c.cloudOnly);
        startProgram({
            DbEntry(QStringLiteral("1"), QStringLiteral("Clinic"), clinic, QStringLiteral("t")),
            DbEntry(QStringLiteral("2"), QStringLiteral("Tiny"), tiny, QStringLiteral("t")),
            DbEntry(QStringLiteral("3"), QStringLiteral("Shop"), shop, QStringLiteral("t"), QStringLiteral("shop")),
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs))
            << "the gate asked for no cloud list";
        ASSERT_TRUE(settled(3));

        const GatePlaces before = places();
        ASSERT_TRUE(before.contains(c.aim.title));
        const QRect aimed = c.aim.cloudButton ? before[c.aim.title].second : before[c.aim.title].first;
        ASSERT_TRUE(aimed.isValid());
        const QPoint point = aimed.center();
        ASSERT_EQ(targetAt(point), std::optional(c.aim));

        server.releaseHeld(QStringLiteral("cloud/list"));
        ASSERT_TRUE(settled(3 + int(c.cloudOnly.size())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        const GatePlaces after = places();
        for (const QString& title : c.cloudOnly) EXPECT_TRUE(after.contains(title)) << title.toStdString();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            ASSERT_TRUE(after.contains(it.key()));
            EXPECT_EQ(after[it.key()].first, it.value().first) << "the card moved";
            EXPECT_EQ(after[it.key()].second, it.value().second) << "its cloud button moved";
        }
        ASSERT_EQ(targetAt(point), std::optional(c.aim));

        if (c.aim.cloudButton) {
            clickWhenModalShows(QStringLiteral("dbQuestionUpload"));
            clickAt(point);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty(); }, kWaitGuardMs))
                << "no upload started";
            const auto sent = server.requestsTo(QStringLiteral("cloud/bootstrap"));
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(QString::fromStdString(sent.front().json().value("display_name", std::string())), c.aim.title);
        } else {
            clickAt(point);
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->state().dbSession().value() != nullptr; }, kWaitGuardMs))
                << "nothing was opened";
            EXPECT_EQ(m_app->state().dbSession().value()->path(), clinic);
            // The open has ended: it remembered the database as the last one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return LastDbStore(*m_prefs).loadLastOpenOk(); }, kWaitGuardMs));
            EXPECT_EQ(LastDbStore(*m_prefs).loadPath(), normalizePathKey(clinic));
        }
        stopProgram();
    }
}

// "Shop" is linked to the cloud database "shop", "Lost" to "gone", which the
// account does not hold. While the list is held both wait, their cloud
// buttons off, and neither says its database is missing; once the list is
// there "Shop" is in order and "Lost" says "Database not found in cloud",
// and its "Upload again" asks the cloud for a new database, as the old one
// is gone.
TEST_F(GateProgramTest, ALinkedCardWaitsForTheCloudListBeforeItSaysItsDatabaseIsGone) {
    const QString shop = makeDatabase(QStringLiteral("1"), QStringLiteral("Shop"), QStringLiteral("shop"));
    const QString lost = makeDatabase(QStringLiteral("1"), QStringLiteral("Lost"), QStringLiteral("gone"));
    FakeCloudServer& server = startServer({});
    startProgram({
        DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), shop, QStringLiteral("t"), QStringLiteral("shop")),
        DbEntry(QStringLiteral("2"), QStringLiteral("Lost"), lost, QStringLiteral("t"), QStringLiteral("gone")),
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
    ASSERT_TRUE(settled(2));
    const auto cardOf = [&](const QString& title) -> DbGateTileCard* {
        for (DbGateTileCard* card : page()->tileFlow()->cards())
            if (card->tile().entry && card->tile().entry->name() == title) return card;
        return nullptr;
    };
    for (const QString& title : {QStringLiteral("Shop"), QStringLiteral("Lost")}) {
        SCOPED_TRACE(title.toStdString());
        DbGateTileCard* card = cardOf(title);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->tile().cloudState, CloudTileState::loading);
        EXPECT_FALSE(card->tile().cloudError);
        EXPECT_FALSE(card->tile().cloudMissing);
        const auto* button = card->findChild<QToolButton*>(QStringLiteral("dbTileCloud"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->toolTip(), QStringLiteral("Checking cloud link"));
        EXPECT_FALSE(button->isEnabled());
    }

    server.releaseHeld(QStringLiteral("cloud/list"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page()->state().cloud().cloudListLoaded(); }, kWaitGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
    ASSERT_TRUE(settled(2));
    ASSERT_TRUE(cardOf(QStringLiteral("Shop")));
    EXPECT_EQ(cardOf(QStringLiteral("Shop"))->tile().cloudState, CloudTileState::ok);
    DbGateTileCard* gone = cardOf(QStringLiteral("Lost"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->tile().cloudState, CloudTileState::error);
    EXPECT_EQ(gone->tile().cloudError, QStringLiteral("Database not found in cloud"));
    EXPECT_TRUE(gone->tile().cloudMissing);

    clickWhenModalShows(QStringLiteral("dbCloudUploadAgain"));
    QTest::mouseClick(gone->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty(); },
                                kWaitGuardMs))
        << "no upload started";
    const auto sent = server.requestsTo(QStringLiteral("cloud/bootstrap"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().json().value("create_new", false));
    EXPECT_FALSE(sent.front().json().contains("db_name"));
}

// The cloud-only cards stand in a section of their own below the local
// cards, under a line captioned "Cloud only", only when both kinds are
// there; before the list arrives there is no line.
TEST_F(GateProgramTest, CloudOnlyCardsStandBelowALineUnderTheLocalOnes) {
    const struct {
        const char* name;
        bool local;
        QStringList cloudOnly;
        bool line;
    } cases[] = {
        {"local and cloud-only cards", true, {QStringLiteral("Plans"), QStringLiteral("Stock")}, true},
        {"only local cards", true, {}, false},
        {"only cloud-only cards", false, {QStringLiteral("Plans")}, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QString::number(++run);
        QList<DbEntry> entries;
        if (c.local) {
            const QString clinic = makeDatabase(folder, QStringLiteral("Clinic"));
            const QString shop = makeDatabase(folder, QStringLiteral("Shop"), QStringLiteral("shop"));
            entries = {DbEntry(QStringLiteral("1"), QStringLiteral("Clinic"), clinic, QStringLiteral("t")),
                       DbEntry(QStringLiteral("2"), QStringLiteral("Shop"), shop, QStringLiteral("t"),
                               QStringLiteral("shop"))};
        }
        FakeCloudServer& server = startServer(c.cloudOnly);
        startProgram(entries);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/list")) == 1; }, kWaitGuardMs));
        ASSERT_TRUE(settled(int(entries.size())));
        EXPECT_FALSE(page()->tileFlow()->separator()->isVisible()) << "a line before the list";

        server.releaseHeld(QStringLiteral("cloud/list"));
        // "shop" has a card of its own when no local file is linked to it.
        const int cloudCards = int(c.cloudOnly.size()) + (c.local ? 0 : 1);
        ASSERT_TRUE(settled(int(entries.size()) + cloudCards));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudBusy(); }, kWaitGuardMs));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

        const QWidget* line = page()->tileFlow()->separator();
        ASSERT_EQ(line->isVisible(), c.line);
        if (c.line) {
            const auto* caption = line->findChild<QLabel*>(QStringLiteral("dbGateCloudOnlyCaption"));
            ASSERT_TRUE(caption);
            EXPECT_EQ(caption->text(), QStringLiteral("Cloud only"));
            EXPECT_TRUE(caption->isVisible());
            EXPECT_GT(line->width(), caption->width());
        }
        for (const DbGateTileCard* card : page()->tileFlow()->cards()) {
            SCOPED_TRACE(card->tile().title.toStdString());
            EXPECT_TRUE(card->isVisible());
            if (!c.line) continue;
            if (card->tile().entry)
                EXPECT_LE(card->geometry().bottom(), line->geometry().top()) << "a local card below the line";
            else
                EXPECT_GE(card->geometry().top(), line->geometry().bottom()) << "a cloud-only card above the line";
        }
        stopProgram();
    }
}

}  // namespace
