/*
 * Checks the menu of a grid column's header at three levels. First come the entries that a preset
 * gives for one column, then the preset that each command makes from another, both without any
 * window. After that the menu is opened on a real grid, where the results take two paths:
 * collapsing and expanding go through the grid, which reports its changed preset, while the other
 * commands hand a new preset to the callback given to attach. The last test makes sure that
 * nothing is handed over when the grid is hidden before the choice or the menu closes without one.
 */
#include "presentation/features/entity_browser/grid_header_menu.h"

#include "preset_test_support.h"
#include "presentation/widgets/presets/column_filter_dialog.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_header_view.h"
#include "presentation/widgets/grid/grid_test_fixture.h"
#include "support/coro_wait.h"
#include "support/wait_guard.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using Command = GridHeaderMenu::Command;

// The id, entity, name and columns are the same in each preset made here, so two of them can
// differ only in the parts given as arguments.
ViewPreset preset(QList<PresetFilter> filters = {}, QStringList groupBy = {}, QStringList totals = {},
                  std::optional<SortSpec> sort = std::nullopt, QMap<QString, bool> groupSorts = {},
                  QStringList collapsed = {}) {
    return ViewPreset(7, QStringLiteral("deal"), QStringLiteral("All"), {"name", "status", "qty"}, {},
                      std::move(filters), std::move(groupBy), std::move(totals), std::move(sort), std::move(groupSorts),
                      std::move(collapsed));
}

QStringList labels(const QList<GridHeaderMenu::Entry>& entries) {
    QStringList out;
    // The divider is written into the text, so one comparison of string lists covers the wording,
    // the order and the place of the divider.
    for (const auto& e : entries) out << (e.dividerBefore ? QStringLiteral("---|") : QString()) + e.label;
    return out;
}

TEST(GridHeaderMenuEntriesTest, EntriesFollowTheColumnsFilterGroupingAndTotals) {
    struct Case {
        const char* name;
        ViewPreset preset;
        QStringList expected;
    };
    // The menu is asked for the status column each time. A filter on it adds Clear filter,
    // grouping by it turns Group into Ungroup and adds the two entries for all groups, and a total
    // on it turns Auto sum into Remove auto sum. The last case has a filter, a grouping and a
    // total on name and qty, and status still gets the plain menu.
    const Case cases[] = {
        {"plain column",
         preset(),
         {"Filter...", "Group", "Auto sum", "---|Sort ascending", "Sort descending", "Reset sorting"}},
        {"filtered, grouped and totalled",
         preset({filter("status", FilterOp::Eq, "Won")}, {"name", "status"}, {"status"}),
         {"Filter...", "Clear filter", "Ungroup", "Collapse all groups", "Expand all groups", "Remove auto sum",
          "---|Sort ascending", "Sort descending", "Reset sorting"}},
        {"other columns' state does not count",
         preset({filter("name", FilterOp::Eq, "x")}, {"name"}, {"qty"}),
         {"Filter...", "Group", "Auto sum", "---|Sort ascending", "Sort descending", "Reset sorting"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(GridHeaderMenu::entries(c.preset, QStringLiteral("status"))), c.expected);
    }
}

TEST(GridHeaderMenuEntriesTest, RussianFilterEntryUsesTheEllipsisCharacter) {
    QTranslator russian;
    // If the translation does not load, the test stops here, before the translator is installed
    // for the whole application.
    ASSERT_TRUE(russian.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
    QCoreApplication::installTranslator(&russian);
    const QStringList shown = labels(GridHeaderMenu::entries(preset({}, {"status"}), QStringLiteral("status")));
    // The labels are already copied into strings, so the translator can go before they are
    // compared; tests that run later expect the English texts.
    QCoreApplication::removeTranslator(&russian);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Фильтр…"), "Убрать группировку", "Свернуть все группы",
                                  "Развернуть все группы", "Автосумма", "---|Сортировать по возрастанию",
                                  "Сортировать по убыванию", "Сбросить сортировку"}));
}

TEST(GridHeaderMenuCommandsTest, EachCommandGivesItsPreset) {
    const SortSpec byName{QStringLiteral("name"), true};
    struct Case {
        const char* name;
        ViewPreset before;
        Command command;
        // What the filter dialog returned. Only the Filter command has something here.
        QList<PresetFilter> dialog;
        ViewPreset after;
    };
    // The commands act on status. Filter replaces all of that column's filters: Eq a and Ne b go,
    // the one on qty stays, and Like w is put at the end. Group and Sum are switches that append
    // the column if it is absent and take it out if present; both directions of Group also empty
    // the collapsed set. Sorting depends on the grouping: a grouped column changes only its own
    // entry in the group sorts and leaves the row sort by name alone, while an ungrouped one
    // replaces the row sort.
    const Case cases[] = {
        {"filter keeps other fields' filters first",
         preset({filter("status", FilterOp::Eq, "a"), filter("qty", FilterOp::Gt, "1"),
                 filter("status", FilterOp::Ne, "b")}),
         Command::Filter,
         {filter("status", FilterOp::Like, "w")},
         preset({filter("qty", FilterOp::Gt, "1"), filter("status", FilterOp::Like, "w")})},
        {"clear filter",
         preset({filter("status", FilterOp::Eq, "a"), filter("qty", FilterOp::Gt, "1")}),
         Command::FilterClear,
         {},
         preset({filter("qty", FilterOp::Gt, "1")})},
        {"group appends the innermost grouping and empties the collapsed set",
         preset({}, {"name"}, {}, {}, {}, {"0|name|x"}),
         Command::Group,
         {},
         preset({}, {"name", "status"})},
        {"ungroup",
         preset({}, {"status", "name"}, {}, {}, {}, {"0|status|x"}),
         Command::Group,
         {},
         preset({}, {"name"})},
        {"auto sum appends", preset({}, {}, {"qty"}), Command::Sum, {}, preset({}, {}, {"qty", "status"})},
        {"remove auto sum", preset({}, {}, {"status", "qty"}), Command::Sum, {}, preset({}, {}, {"qty"})},
        {"sort ascending replaces the row sort",
         preset({}, {}, {}, byName),
         Command::SortAsc,
         {},
         preset({}, {}, {}, SortSpec{"status", true})},
        {"sort descending", preset(), Command::SortDesc, {}, preset({}, {}, {}, SortSpec{"status", false})},
        {"reset sorting", preset({}, {}, {}, SortSpec{"status", false}), Command::SortClear, {}, preset()},
        {"sort descending on a grouped column sets its group sort only",
         preset({}, {"status"}, {}, byName),
         Command::SortDesc,
         {},
         preset({}, {"status"}, {}, byName, {{"status", false}})},
        {"sort ascending on a grouped column",
         preset({}, {"status"}, {}, {}, {{"status", false}}),
         Command::SortAsc,
         {},
         preset({}, {"status"}, {}, {}, {{"status", true}})},
        {"reset sorting on a grouped column",
         preset({}, {"status"}, {}, byName, {{"status", true}, {"name", false}}),
         Command::SortClear,
         {},
         preset({}, {"status"}, {}, byName, {{"name", false}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GridHeaderMenu::presetAfter(c.before, QStringLiteral("status"), c.command, c.dialog), c.after);
    }
    // Collapsing is a union that keeps the old order and adds no key twice: b is in both lists and
    // appears once.
    EXPECT_EQ(GridHeaderMenu::collapsedAfter({"a", "b"}, {"b", "c", "d"}, true), (QStringList{"a", "b", "c", "d"}));
    // Expanding takes the column's keys out and leaves the others; d was not collapsed and is
    // simply passed over.
    EXPECT_EQ(GridHeaderMenu::collapsedAfter({"a", "b", "c"}, {"b", "c", "d"}, false), (QStringList{"a"}));
}

// The menu on a real grid over deals read from an encrypted file: commands
// reach the host's callback, collapse and expand all the grid's own
// collapsed set.
class GridHeaderMenuTest : public GridRowsTest {
protected:
    static EntityMeta meta() {
        return testEntity("deal", {{"id", "Id", FieldType::Int},
                                   {"name", "Name", FieldType::Text},
                                   {"status", "Status", FieldType::Text},
                                   {"qty", "Quantity", FieldType::Int}});
    }
    void SetUp() override {
        GridRowsTest::SetUp();
        // Four deals with three different statuses, so grouping by status gives three groups, one
        // of them with two rows.
        const RecordRows rows =
            load(QStringLiteral("deal"), QStringLiteral("id INTEGER PRIMARY KEY, name TEXT, status TEXT, qty INTEGER"),
                 {"(1, 'a', 'Open', 1)", "(2, 'b', 'Won', 2)", "(3, 'c', 'Lost', 3)", "(4, 'd', 'Won', 4)"});
        m_grid = std::make_unique<EntityGrid>();
        // Set before the grid gets its data, so a preset change that it reports on its own would
        // be recorded too and upset the counts below.
        m_grid->setOnPresetChanged([this](const ViewPreset& p) { m_fromGrid << p; });
        m_grid->setEntityMeta(meta());
        m_grid->setPreset(preset({}, {"status"}));
        m_grid->setRows(rows);
        m_grid->resize(600, 300);
        m_grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_grid.get()));
        // The grid builds its rows after setRows has returned. The tests need the finished header
        // and groups, so they wait until building ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_grid->building(); }, kWaitGuardMs));
        // The callback only records the preset and does not set it on the grid. The preset is
        // taken by value and so belongs to the coroutine.
        GridHeaderMenu::attach(m_grid.get(), [this](ViewPreset p) -> QCoro::Task<> {
            m_handed << p;
            co_return;
        });
    }
    void TearDown() override {
        // The grid goes first, before the base class clears up what the rows were loaded with.
        m_grid.reset();
        GridRowsTest::TearDown();
    }
    // Presses the label of a shown column and gives the menu that opens.
    QMenu* pressHeader(int shownColumn) { return pressGridHeader(*m_grid, shownColumn, &m_pressedAt); }
    static void choose(QMenu* menu, const QString& label) { chooseMenuEntry(menu, label); }

    std::unique_ptr<EntityGrid> m_grid;
    // Presets that the grid itself reported, as after collapsing groups.
    QList<ViewPreset> m_fromGrid;
    // Presets that the menu handed to the host. Keeping the two lists apart shows which path a
    // command took.
    QList<ViewPreset> m_handed;
    QPoint m_pressedAt;
};

TEST_F(GridHeaderMenuTest, CommandsReachTheHostAndCollapseAllGoesThroughTheGrid) {
    // status is the second shown column and the grouped one.
    QMenu* menu = pressHeader(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->pos(), m_pressedAt);
    choose(menu, QStringLiteral("Collapse all groups"));
    // The choice is handled after the menu has closed, so the result is waited for and not read at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fromGrid.isEmpty(); }, kWaitGuardMs));
    QStringList all = m_grid->groupKeysOf(QStringLiteral("status"));
    // Open, Won and Lost: the two Won deals share a group.
    EXPECT_EQ(all.size(), 3);
    QStringList collapsed = m_fromGrid.last().collapsedGroups();
    // Both lists are sorted because only the set of keys matters here, not the order in which the
    // grid gives them.
    std::sort(all.begin(), all.end());
    std::sort(collapsed.begin(), collapsed.end());
    EXPECT_EQ(collapsed, all);
    // Collapsing must not reach the host's callback as well, or the same change would be handled
    // twice.
    EXPECT_TRUE(m_handed.isEmpty());

    menu = pressHeader(1);
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("Expand all groups"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_fromGrid.size() == 2; }, kWaitGuardMs));
    EXPECT_TRUE(m_fromGrid.last().collapsedGroups().isEmpty());

    // Shown column 2 is qty. It is not grouped, so its sort becomes the row sort and no group sort
    // appears.
    menu = pressHeader(2);
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("Sort descending"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_handed.size() == 1; }, kWaitGuardMs));
    EXPECT_EQ(m_handed.last(), preset({}, {"status"}, {}, SortSpec{"qty", false}));

    // Filter: the dialog's result joins the preset.
    menu = pressHeader(0);
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("Filter..."));
    auto* dialog = waitForWindow<ColumnFilterDialog>(QStringLiteral("columnFilterDialog"));
    ASSERT_NE(dialog, nullptr);
    // The typed wrapper is dropped on Apply, so %b% reaches the preset as b.
    QTest::keyClicks(dialog->valueInput(), QStringLiteral("%b%"));
    dialog->applyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_handed.size() == 2; }, kWaitGuardMs));
    EXPECT_EQ(m_handed.last().filters(), (QList<PresetFilter>{filter("name", FilterOp::Like, "b")}));
}

TEST_F(GridHeaderMenuTest, AChoiceAfterTheGridWasHiddenIsDropped) {
    QMenu* menu = pressHeader(2);
    ASSERT_NE(menu, nullptr);
    // The grid is hidden while its menu is still open, so the choice comes when there is no shown
    // grid to act on.
    m_grid->hide();
    choose(menu, QStringLiteral("Auto sum"));
    // There is no event to wait for when nothing should happen, so a fixed 50 ms gives a late call
    // of the callback time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(m_handed.isEmpty());

    // Closing the menu without a choice does nothing either.
    m_grid->show();
    menu = pressHeader(2);
    ASSERT_NE(menu, nullptr);
    menu->hide();
    QTest::qWait(50);
    EXPECT_TRUE(m_handed.isEmpty());
}

}  // namespace
