#include "app/app_router.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "application/db/last_db_store.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "support/temp_dir_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

class DbGateRouteTest : public TempDirTest {
protected:
    void TearDown() override {
        if (auto s = m_state->dbSession().value()) s->db()->dispose();
    }

    MemoryPreferenceStore prefs;
    std::unique_ptr<AppState> m_state;
};

TEST_F(DbGateRouteTest, TappingACardOpensItsDatabaseAndTheRouterReachesEntities) {
    const QString file = emptyFile(QStringLiteral("shop.bq"));
    {
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                                 "INSERT INTO app_meta VALUES ('schema_version', '3');"));
        db->dispose();
    }
    LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Shop"), file, QStringLiteral("t")));
    prefs.setBool(QStringLiteral("last_db_open_ok"), false);  // no automatic open: the card is tapped

    AppState::Options options;
    options.documentsFolder = [this] { return path(QStringLiteral("docs")); };
    m_state = std::make_unique<AppState>(prefs, options);
    RouterView view(m_state->appRouter());
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* page = qobject_cast<DbGatePage*>(view.page());
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().busy(); }, 5000));
    ASSERT_EQ(page->tileFlow()->cards().size(), 1);

    DbGateTileCard* card = page->tileFlow()->cards().front();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_state->appRouter().location().path() == "/entities"; }, 10000));

    const auto session = m_state->dbSession().value();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->path(), file);
    EXPECT_EQ(session->schemaVersion(), 3);
    EXPECT_EQ(session->name(), QStringLiteral("Shop"));
    EXPECT_EQ(view.page()->objectName(), QStringLiteral("entityBrowserHostPage"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("last_db_open_ok")), true);
}
