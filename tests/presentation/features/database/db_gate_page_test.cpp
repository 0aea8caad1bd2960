#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_card.h"
#include "presentation/features/database/db_gate_tile_flow.h"
#include "support/temp_dir_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

class DbGatePageTest : public TempDirTest {
protected:
    void TearDown() override {
        m_page.reset();
        if (auto s = sessions.value()) s->db()->dispose();
    }

    // Entries over empty files: listed, never opened here.
    void listFiles(const QStringList& names) {
        LastDbStore store(prefs);
        for (const QString& name : names)
            store.addDbEntry(DbEntry(name, name.toUpper(), emptyFile(name + QStringLiteral(".bq")), QStringLiteral("t")));
    }

    DbGatePage& showPage() {
        DbGateState::Environment env;
        env.prefs = &prefs;
        env.sessions = &sessions;
        env.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        env.location = [] { return QUrl(QStringLiteral("/db")); };
        env.navigate = [this](const QString& to) { navigations << to; };
        m_page = std::make_unique<DbGatePage>(std::move(env));
        m_page->resize(900, 700);
        m_page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_page->state().busy(); }, 5000));
        return *m_page;
    }

    QStringList listedIds() {
        QStringList ids;
        for (const DbEntry& e : LastDbStore(prefs).loadDbList()) ids << e.id();
        return ids;
    }

    QPoint centreOf(DbGatePage& page, int card) const {
        return page.tileFlow()->cards().at(card)->geometry().center();
    }

    // Drags card `from` by its handle and releases it at `to` (flow coordinates).
    void drag(DbGatePage& page, int from, QPoint to) {
        DbGateTileFlow* flow = page.tileFlow();
        QWidget* handle = flow->cards().at(from)->dragHandle();
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        ASSERT_EQ(flow->dragIndex(), from);
        QTest::mouseMove(flow, to);
        QTest::mouseRelease(flow, Qt::LeftButton, {}, to);
    }

    MemoryPreferenceStore prefs;
    DbSessionProvider sessions;
    QStringList navigations;
    std::unique_ptr<DbGatePage> m_page;
};

TEST_F(DbGatePageTest, WithoutDatabasesShowsTheEmptyText) {
    DbGatePage& page = showPage();
    auto* empty = page.findChild<QLabel*>(QStringLiteral("dbGateEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->text().startsWith(QStringLiteral("No databases. Create a new one or connect cloud.\n\nIf you used")));
    EXPECT_FALSE(page.findChild<QScrollArea*>(QStringLiteral("dbGateList"))->isVisible());
    EXPECT_TRUE(page.tileFlow()->cards().isEmpty());
}

TEST_F(DbGatePageTest, TheScrollThumbStaysFromFiveCardsOn) {
    for (int count : {4, 5}) {
        SCOPED_TRACE(count);
        prefs.remove(QStringLiteral("db_list"));
        QStringList names;
        for (int i = 0; i < count; ++i) names << QStringLiteral("n%1_%2").arg(count).arg(i);
        listFiles(names);
        DbGatePage& page = showPage();
        auto* list = page.findChild<QScrollArea*>(QStringLiteral("dbGateList"));
        EXPECT_TRUE(list->isVisible());
        EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("dbGateEmpty"))->isVisible());
        EXPECT_EQ(page.tileFlow()->cards().size(), count);
        EXPECT_EQ(list->verticalScrollBarPolicy(), count == 5 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    }
}

TEST_F(DbGatePageTest, DraggingAHandleReordersAndSavesTheList) {
    listFiles({"a", "b", "c"});
    DbGatePage& page = showPage();

    drag(page, 0, centreOf(page, 2));
    EXPECT_EQ(listedIds(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(page.tileFlow()->dragIndex(), std::nullopt);
    EXPECT_EQ(page.tileFlow()->cards().at(2)->tile().title, "A");

    drag(page, 2, centreOf(page, 0));
    EXPECT_EQ(listedIds(), (QStringList{"a", "b", "c"}));

    // Dropped on its own place: nothing changes, nothing is written.
    const QString before = *prefs.getString(QStringLiteral("db_list"));
    prefs.setString(QStringLiteral("db_list"), before + QStringLiteral(" "));
    drag(page, 1, centreOf(page, 1));
    EXPECT_EQ(*prefs.getString(QStringLiteral("db_list")), before + QStringLiteral(" "));
}

TEST_F(DbGatePageTest, ADragShowsThePlaceholderAndAChip) {
    listFiles({"a", "b", "c"});
    DbGatePage& page = showPage();
    DbGateTileFlow* flow = page.tileFlow();
    QWidget* handle = flow->cards().at(0)->dragHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(flow, centreOf(page, 2));
    EXPECT_EQ(flow->dropTargetIndex(), 3);
    ASSERT_TRUE(flow->placeholder());
    EXPECT_EQ(flow->placeholder()->height(), 108);
    EXPECT_FALSE(flow->cards().at(0)->isVisible());
    // The placeholder stands after the other two cards.
    EXPECT_GT(flow->placeholder()->x(), flow->cards().at(2)->x());
    ASSERT_TRUE(flow->findChild<QLabel*>(QStringLiteral("dragChip")));
    EXPECT_TRUE(flow->findChild<QLabel*>(QStringLiteral("dragChip"))->text().contains("A"));

    QTest::keyClick(flow, Qt::Key_Escape);
    EXPECT_EQ(flow->dragIndex(), std::nullopt);
    EXPECT_TRUE(flow->cards().at(0)->isVisible());
    EXPECT_EQ(listedIds(), (QStringList{"a", "b", "c"}));
}
