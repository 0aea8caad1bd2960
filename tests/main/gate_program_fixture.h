#pragma once

// The program as main builds it, at its start page, over local databases and
// the loopback cloud signed in as one account.
#include "main/app_main.h"

#include "app/app_router.h"
#include "app/app_state.h"
#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/db/db_file_name_claim.h"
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


namespace gate_program {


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

class GateProgramFixture : public TempDirTest {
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
        // Listed by the test itself when it starts the program.
        made.claim->keep();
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

}  // namespace gate_program
