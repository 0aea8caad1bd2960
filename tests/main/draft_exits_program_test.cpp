#include "main/app_main.h"

#include "app/app_router.h"
#include "app/app_state.h"
#include "application/db/db_session.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/features/entity_browser/entity_browser_top_bar.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"
#include "support/modal_answerer.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

bool draftExitsSpinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The program as main builds it over a local database whose "visit" table
// needs a code: a new record with only a typed name cannot be stored yet.
// Each way out of its form is tried twice: "Cancel" keeps the record and
// the program where they were, "Discard" drops it and goes.
class DraftExitsProgramTest : public TempDirTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        auto prefs = std::make_unique<MemoryPreferenceStore>();
        // An update check just ran: the shell asks no feed during the test.
        prefs->setString(QStringLiteral("app_update_last_check_at_v1"),
                         QDateTime::currentDateTime().toString(Qt::ISODate));
        new QVBoxLayout(&m_view);
        m_app = std::make_unique<AppMain>(m_view, std::move(prefs), nullptr);

        auto db = SqliteDb::openEncrypted(emptyFile(QStringLiteral("clinic.bq")));
        Sqlite3Executor exec(*db);
        MetaRepo(exec).ensureSchema();
        exec.rawUpdate(QStringLiteral("CREATE TABLE visit (id INTEGER PRIMARY KEY, name TEXT, code TEXT NOT NULL)"));
        exec.rawUpdate(QStringLiteral("INSERT INTO visit VALUES (1, 'Ann', 'A1'), (2, 'Bob', 'B2')"));
        exec.rawUpdate(
            QStringLiteral("INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) "
                           "VALUES ('visit', 'visit', 'Visits', 'id', 'name');"
                           "INSERT INTO meta_field(entity_key, name, label, type, sort_order, is_nullable) "
                           "VALUES ('visit', 'id', 'Id', 'int', 0, 1), ('visit', 'name', 'Name', 'text', 1, 1), "
                           "('visit', 'code', 'Code', 'text', 2, 0)"));
        m_session = std::make_shared<const DbSession>(db->path(), 1, db, QStringLiteral("Clinic"));
        m_app->state().dbSession().set(m_session);
    }
    void TearDown() override {
        if (m_app) m_app->state().dbSession().set(nullptr);
        QCoreApplication::processEvents();
        if (m_session) waitForTask(m_session->close());
        m_app.reset();
        TempDirTest::TearDown();
    }

    EntityBrowserController* browser() const {
        return m_app ? m_app->state().currentEntityBrowserController().value().data() : nullptr;
    }
    qint64 visitsNamed(const QString& name) const {
        return Sqlite3Executor(*m_session->db())
            .rawQuery(QStringLiteral("SELECT COUNT(*) FROM visit WHERE name = ?"), {SqlValue(name)})
            .front()
            .at(0)
            .toInteger()
            .value_or(-1);
    }
    QString draftName() const {
        const EntityBrowserController* shown = browser();
        if (!shown || !shown->state().draftRecord) return QString();
        return shown->state().draftRecord->value(QStringLiteral("name")).toText();
    }

    QWidget m_view;
    std::unique_ptr<AppMain> m_app;
    std::shared_ptr<const DbSession> m_session;
};

TEST_P(DraftExitsProgramTest, LeavingATypedNewRecordAsksAndOnlyDiscardDropsIt) {
    const QString exit = QString::fromLatin1(GetParam());
    m_view.resize(1200, 800);
    m_view.show();
    AppRouter& router = m_app->state().appRouter();
    router.go(QStringLiteral("/entities"));
    ASSERT_TRUE(draftExitsSpinUntil([&] {
        return browser() && browser()->initialLoadDone() && !browser()->state().loadingRows;
    })) << "the browser did not show the table";
    auto* page = m_view.findChild<EntityBrowserPage*>();
    ASSERT_TRUE(page);

    QTest::mouseClick(page->topBar()->createButton(), Qt::LeftButton);
    QLineEdit* name = nullptr;
    ASSERT_TRUE(draftExitsSpinUntil([&] {
        name = m_view.findChild<QLineEdit*>(QStringLiteral("editor:name"));
        return browser()->state().draftRecord && name && name->isVisible() && name->text().isEmpty();
    })) << "the form of the new record did not open";
    // The form has taken the new record before anything is typed.
    draftExitsSpinUntil([] { return false; }, 100);
    name->setFocus();
    const QString typed = QStringLiteral("Typed before ") + exit;
    // No pause after the last key: the name still waits for its save.
    QTest::keyClicks(name, typed);

    const auto leave = [&] {
        if (exit == QLatin1String("grid row")) {
            // What the grid's tap on the first row calls.
            startReported(page, browser()->onRowTap(SqlValue(qint64(1))));
        } else if (exit == QLatin1String("database list")) {
            auto* change = m_view.findChild<QToolButton*>(QStringLiteral("changeDbButton"));
            ASSERT_TRUE(change);
            change->click();
        } else {
            m_view.close();
        }
    };
    const auto went = [&] {
        if (exit == QLatin1String("grid row"))
            return browser() && browser()->state().selectedId == std::optional<SqlValue>(SqlValue(qint64(1)));
        if (exit == QLatin1String("database list")) return router.location().path() == QLatin1String("/db");
        return !m_view.isVisible();
    };

    {
        ModalAnswerer keep("cancelButton");
        leave();
        ASSERT_TRUE(draftExitsSpinUntil([&] { return keep.asked > 0; }, 5000)) << "the typed record was left unasked";
        draftExitsSpinUntil([] { return false; }, 100);
        EXPECT_EQ(keep.asked, 1);
    }
    EXPECT_FALSE(went()) << "Cancel left all the same";
    EXPECT_TRUE(m_view.isVisible());
    EXPECT_EQ(router.location().path(), QStringLiteral("/entities"));
    EXPECT_EQ(draftName(), typed) << "Cancel did not keep what was typed";
    EXPECT_FALSE(browser()->state().selectedId.has_value());

    {
        ModalAnswerer discard("acceptButton");
        leave();
        ASSERT_TRUE(draftExitsSpinUntil([&] { return discard.asked > 0 && went(); }, 5000))
            << "Discard did not go where asked";
        EXPECT_EQ(discard.asked, 1);
    }
    EXPECT_EQ(visitsNamed(typed), 0);
    if (browser()) {
        EXPECT_FALSE(browser()->state().draftRecord.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Exits, DraftExitsProgramTest, ::testing::Values("grid row", "database list", "window close"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

}  // namespace
