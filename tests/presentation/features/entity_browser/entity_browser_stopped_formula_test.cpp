// A formula that computes for ever is stopped by its budget once per load of
// the entity: the grid that meets it falls back to the list of keys, and the
// record pane of the same load shows the record with the formula empty,
// without spending another budget on it. The next load asks again.
#include "entity_browser_page_fixture.h"

#include "data/sqlite/sqlite_connection.h"
#include "support/coro_wait.h"
#include "support/endless_formula.h"
#include "support/ticking_clock.h"

#include <gtest/gtest.h>

namespace {

class EntityBrowserStoppedFormulaTest : public EntityBrowserPageTest {
protected:
    void SetUp() override {
        EntityBrowserPageTest::SetUp();
        EntityMeta& item = (*m_registry)[QStringLiteral("item")];
        item.formulas.insert(QStringLiteral("endless"), FormulaMeta{kEndlessFormula, std::nullopt, std::nullopt});
        item.fields.append(field("endless"));
        m_before = SqliteConnection::setStoredSqlClock(&m_clock);
    }
    void TearDown() override {
        EntityBrowserPageTest::TearDown();
        SqliteConnection::setStoredSqlClock(m_before);
    }

    TickingClock m_clock;
    TimerClock* m_before = nullptr;
};

TEST_F(EntityBrowserStoppedFormulaTest, AStoppedFormulaCostsOneBudgetPerLoad) {
    EntityBrowserPage& p = page();
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Grid loading failed (stage: entity_list).")});
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7})) << "the fallback list of keys";
    const qint64 afterGrid = m_clock.readings();
    EXPECT_GE(afterGrid, kClockReadingsOfOneStop) << "the grid's read was stopped by its budget";

    // The record pane of the same load: the record without the formula.
    QString error;
    try {
        waitForTask(controller().selectRow(SqlValue(1)));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    spinFor(10);
    EXPECT_EQ(error, QString());
    EXPECT_LT(m_clock.readings() - afterGrid, kClockReadingsOfOneStop / 2) << "no second budget for the same formula";
    ASSERT_TRUE(p.paneShown());
    ASSERT_TRUE(p.detailPanel()->inputs().record.has_value());
    const SqlRow& shown = *p.detailPanel()->inputs().record;
    EXPECT_EQ(shown.value(QStringLiteral("name")), SqlValue(QStringLiteral("Apple")));
    EXPECT_TRUE(shown.contains(QStringLiteral("endless")));
    EXPECT_TRUE(shown.value(QStringLiteral("endless")).isNull());
    // Another record of the same load: no budget either.
    const qint64 afterPane = m_clock.readings();
    waitForTask(controller().selectRow(SqlValue(4)));
    spinFor(10);
    EXPECT_LT(m_clock.readings() - afterPane, kClockReadingsOfOneStop / 2);
    EXPECT_EQ(p.detailPanel()->inputs().record->value(QStringLiteral("name")), SqlValue(QStringLiteral("Pear")));

    // A new load of the entity asks for the formula again, once.
    waitForTask(controller().changeEntity(QStringLiteral("city")));
    const qint64 beforeReload = m_clock.readings();
    waitForTask(controller().changeEntity(QStringLiteral("item")));
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
    spinFor(10);
    const qint64 reload = m_clock.readings() - beforeReload;
    EXPECT_GE(reload, kClockReadingsOfOneStop);
    EXPECT_LT(reload, 2 * kClockReadingsOfOneStop) << "one budget for the whole load";
}

}  // namespace
