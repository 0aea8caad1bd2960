/*
 * Drives a real, shown grid and checks both what the user sees and what the host is told. The
 * grid() helper wires the callbacks to m_taps and m_stored and then passes in entity, preset and
 * rows; the tests act by mouse or setter and read the models, the status row and those two lists.
 * The tests also play the host: a preset handed back by the grid becomes its preset again only
 * when a test passes it to setPreset(). Grouping of large snapshots ends after setRows() has
 * returned, so those tests wait for layoutReady before they read any lines.
 */
#include "presentation/widgets/grid/entity_grid.h"

#include "grid_test_fixture.h"
#include "presentation/widgets/grid/grid_column_layout.h"
#include "presentation/widgets/grid/grid_header_view.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "presentation/widgets/grid/grid_status_row.h"
#include "presentation/widgets/grid/record_table_model.h"
#include "support/item_model_check.h"
#include "support/wait_guard.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The grid over "deal" rows read from an encrypted file: id, name, status,
// qty; the host side records every row tap and every preset handed back.
class EntityGridTest : public GridRowsTest {
protected:
    // "id" is a field of the entity but is not in the preset below, so it identifies rows without
    // being shown as a column.
    static EntityMeta meta() {
        EntityMeta m;
        m.entityKey = m.tableName = QStringLiteral("deal");
        m.keyField = QStringLiteral("name");
        const auto add = [&](const char* name, const char* label, FieldType type) {
            FieldMeta f;
            f.name = QLatin1String(name);
            f.label = QLatin1String(label);
            f.type = type;
            m.fields.append(f);
        };
        add("id", "Id", FieldType::Int);
        add("name", "Name", FieldType::Text);
        add("status", "Status", FieldType::Text);
        add("qty", "Quantity", FieldType::Int);
        return m;
    }
    // "ghost" is no field of meta(), so three columns are shown. With the line number in front,
    // the item model has the number in column 0, name in 1, status in 2 and qty in 3, which are
    // the indexes used throughout the tests.
    static ViewPreset preset(QStringList groupBy = {}, QStringList totals = {}, QStringList collapsed = {},
                             std::optional<SortSpec> sort = std::nullopt, QMap<QString, bool> groupSorts = {}) {
        return ViewPreset(7, QStringLiteral("deal"), QStringLiteral("All"), {"name", "status", "qty", "ghost"}, {}, {},
                          std::move(groupBy), std::move(totals), std::move(sort), std::move(groupSorts),
                          std::move(collapsed));
    }
    // `count` deals; statuses cycle Open, Won, Lost; qty = id.
    RecordRows deals(int count) {
        // Deals 1 and 4 are Open, 2 and 5 Won, 3 and 6 Lost. As qty equals the id, n deals sum to
        // n(n + 1)/2: 10 for four, 21 for six. The expected totals in the tests rest on this.
        static const char* statuses[] = {"Open", "Won", "Lost"};
        QStringList tuples;
        for (int i = 1; i <= count; ++i)
            tuples << QStringLiteral("(%1, 'deal %1', '%2', %1)").arg(i).arg(QLatin1String(statuses[(i - 1) % 3]));
        return load(QStringLiteral("deal"),
                    QStringLiteral("id INTEGER PRIMARY KEY, name TEXT, status TEXT, qty INTEGER"), tuples);
    }
    // A second call replaces the grid, so a reference from an earlier call is dead afterwards. The
    // lists m_taps and m_stored are not cleared between calls. Waiting for the window to be
    // exposed gives the later visibility, geometry and mouse checks a laid-out view.
    EntityGrid& grid(const ViewPreset& p, const RecordRows& rows, QSize size = QSize(900, 420)) {
        m_grid = std::make_unique<EntityGrid>();
        checkItemModel(m_grid->itemModel());
        checkItemModel(m_grid->recordModel());
        m_grid->setOnRowTap([this](const SqlValue& id) { m_taps << id; });
        m_grid->setOnPresetChanged([this](const ViewPreset& stored) { m_stored << stored; });
        m_grid->setEntityMeta(meta());
        m_grid->setPreset(p);
        m_grid->setRows(rows);
        m_grid->resize(size);
        m_grid->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_grid.get()));
        return *m_grid;
    }
    QTableView* view() const { return m_grid->view(); }
    int top() const { return view()->verticalScrollBar()->value(); }
    // Gives one text per visible line: the label for a group line, the line number and the name
    // for a record line, as in "2 deal 5".
    QStringList lineTexts() const {
        QStringList out;
        GridItemModel* model = m_grid->itemModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            out << (model->data(index, GridItemModel::IsGroupRole).toBool()
                        ? model->data(index, GridItemModel::GroupLabelRole).toString()
                        : model->data(index).toString() + QLatin1Char(' ') +
                              model->data(model->index(i, 1)).toString());
        }
        return out;
    }
    // visualRect() is in viewport coordinates, hence the click on the viewport and not on the
    // view. The line must be scrolled into sight, or the point falls outside.
    void clickLine(int line) {
        const QRect r = view()->visualRect(m_grid->itemModel()->index(line, 1));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    }

    std::unique_ptr<EntityGrid> m_grid;
    QList<SqlValue> m_taps;
    QList<ViewPreset> m_stored;
};

TEST_F(EntityGridTest, NoRowsShowsTheHeaderNoRecordsAndAZeroCountAndLoadingOnlyTheProgress) {
    // A loaded snapshot with no rows is not the same as loading: the first keeps the header and
    // says so in words, the second replaces both by the progress.
    EntityGrid& g = grid(preset(), deals(0));
    EXPECT_TRUE(g.emptyLabel()->isVisible());
    EXPECT_EQ(g.emptyLabel()->text(), QStringLiteral("No records"));
    EXPECT_TRUE(g.header()->isVisible());
    EXPECT_EQ(g.statusRow()->labelText(), QStringLiteral("Records: 0"));
    // The preset's unknown column is left out.
    EXPECT_EQ(g.shownColumns(), QStringList({"name", "status", "qty"}));

    g.setLoading(true);
    EXPECT_TRUE(g.showsProgress());
    EXPECT_FALSE(g.header()->isVisible());
    g.setLoading(false);
    EXPECT_FALSE(g.showsProgress());
}

TEST_F(EntityGridTest, LinesAreNumberedStripedAndTheSelectedLineMarked) {
    EntityGrid& g = grid(preset(), deals(5));
    g.setSelectedId(SqlValue(2));
    GridItemModel* model = g.itemModel();
    EXPECT_EQ(lineTexts(), QStringList({"1 deal 1", "2 deal 2", "3 deal 3", "4 deal 4", "5 deal 5"}));
    QList<bool> striped;
    QList<bool> selected;
    for (int i = 0; i < 5; ++i) {
        // RowNumberRole counts from 0 while the number shown counts from 1, so the line shown as 1
        // is even here and striped.
        striped << (model->data(model->index(i, 1), GridItemModel::RowNumberRole).toInt() % 2 == 0);
        selected << model->data(model->index(i, 1), GridItemModel::SelectedRole).toBool();
    }
    EXPECT_EQ(striped, QList<bool>({true, false, true, false, true}));
    EXPECT_EQ(selected, QList<bool>({false, true, false, false, false}));
    EXPECT_EQ(g.statusRow()->labelText(), QStringLiteral("Records: 5"));
}

TEST_F(EntityGridTest, TheStatusRowSumsTotalsUnderTheirColumnsAndShowsTheBareCountWhenCompact) {
    EntityGrid& g = grid(preset({}, {"qty"}), deals(4));
    ASSERT_TRUE(g.statusTotals().has_value());
    // There is one text per shown column, empty where no total is asked for; qty gives 1 + 2 + 3 +
    // 4 = 10.
    EXPECT_EQ(g.statusRow()->totals(), QStringList({"", "", "10"}));
    const QList<double>& widths = g.columnWidths();
    // The label cell runs from the 56 pixels of the number column up to the first column with a
    // total, here across name and status. In compact mode it shrinks to the 56 alone.
    EXPECT_DOUBLE_EQ(g.statusRow()->labelWidth(), 56 + widths[0] + widths[1]);
    EXPECT_EQ(g.statusRow()->shownLabelText(), QStringLiteral("Records: 4"));
    g.setCompact(true);
    EXPECT_EQ(g.statusRow()->labelText(), QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(g.statusRow()->labelWidth(), 56);
}

// Totals under the first column leave the label its 56 pixels, where
// "Records: " and the count would be cut: the bare count stands there.
TEST_F(EntityGridTest, ANarrowLabelCellShowsTheBareCount) {
    EntityGrid& g = grid(preset({}, {"name"}), deals(4));
    EXPECT_DOUBLE_EQ(g.statusRow()->labelWidth(), 56);
    EXPECT_EQ(g.statusRow()->labelText(), QStringLiteral("Records: 4"));
    EXPECT_EQ(g.statusRow()->shownLabelText(), QStringLiteral("4"));
}

// A drag on a handle fixes every shown column at its width and hands the
// preset back with all of them in pixels, never below 18.
TEST_F(EntityGridTest, ADragStoresAPixelWidthForEveryShownColumn) {
    EntityGrid& g = grid(preset(), deals(3));
    const QList<double> before = g.columnWidths();
    GridHeaderView* header = g.header();
    // Section 0 is the number column, so section 1 is name. The press lands 9 pixels inside its
    // right edge, which is still on the handle.
    const int handleX = header->sectionViewportPosition(1) + header->sectionSize(1) - 9;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(handleX, y));
    QTest::mouseMove(header->viewport(), QPoint(handleX - 20, y));
    // Both moves are measured from the press and not from each other: 20 and then 40 pixels to the
    // left make the column 40 narrower, not 60.
    QTest::mouseMove(header->viewport(), QPoint(handleX - 40, y));
    // While the button is down the change lives only in the live widths. The host hears of it
    // once, on release, and not for every move.
    ASSERT_TRUE(g.liveWidths().has_value());
    EXPECT_TRUE(m_stored.isEmpty());
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(handleX - 40, y));
    ASSERT_EQ(m_stored.size(), 1);
    const QMap<QString, double> widths = m_stored.last().widths();
    // QMap keeps its keys sorted, so qty stands before status whatever the order of the columns.
    EXPECT_EQ(widths.keys(), QStringList({"name", "qty", "status"}));
    EXPECT_NEAR(widths.value("name"), before[0] - 40, 1e-9);
    EXPECT_NEAR(widths.value("status"), before[1], 1e-9);
    EXPECT_NEAR(widths.value("qty"), before[2], 1e-9);

    // The host stores it and passes it back: live widths go, the widths stay.
    g.setPreset(m_stored.last());
    EXPECT_FALSE(g.liveWidths().has_value());
    EXPECT_NEAR(g.columnWidths()[0], before[0] - 40, 1e-9);

    // The handle has moved with the narrower column, so its place is worked out again.
    const int again = header->sectionViewportPosition(1) + header->sectionSize(1) - 9;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(again, y));
    QTest::mouseMove(header->viewport(), QPoint(again - 3000, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(again - 3000, y));
    ASSERT_EQ(m_stored.size(), 2);
    // Dragging 3000 pixels to the left would make the width negative; the stored value stops at
    // 18.
    EXPECT_DOUBLE_EQ(m_stored.last().widths().value("name"), 18);
    // Shown no narrower than the minimum.
    g.setPreset(m_stored.last());
    // The stored 18 and the shown width differ on purpose of the check: the column is drawn at
    // least as wide as the font's minimum, with one pixel allowed for rounding.
    EXPECT_GE(g.columnWidths()[0], GridColumnLayout::minimumWidth(g.header()->font()) - 1);
}

TEST_F(EntityGridTest, ATapDoesNotScrollAndANavigationSelectionScrollsOnce) {
    // With 300 rows the list is far taller than the window, so a wrong scroll would show in the
    // scroll bar.
    EntityGrid& g = grid(preset(), deals(300));
    clickLine(3);
    ASSERT_EQ(m_taps.size(), 1);
    EXPECT_EQ(m_taps.last(), SqlValue(4));
    // This is what a host does after a tap: it passes the tapped id back as the selection. The
    // grid must recognise it as the line just clicked and stay where it is; the short wait lets a
    // delayed scroll show itself.
    g.setSelectedId(m_taps.last());
    QTest::qWait(20);
    EXPECT_EQ(top(), 0);

    g.setSelectedId(SqlValue(200));
    const int rowHeight = view()->verticalHeader()->defaultSectionSize();
    const int above = static_cast<int>(0.18 * view()->viewport()->height() / rowHeight);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != 0; }, kWaitGuardMs));
    EXPECT_EQ(top(), 199 - above);

    // Once per selection, entity and preset: a rebuild does not scroll back.
    view()->verticalScrollBar()->setValue(0);
    g.setPreset(preset());
    g.setCompact(true);
    QTest::qWait(20);
    EXPECT_EQ(top(), 0);
}

TEST_F(EntityGridTest, GroupsFollowGroupSortsOverTheRowSortAndSkipCollapsedRowsInNumbering) {
    // The row sort and the group sort both name status but disagree. Won, Open, Lost is the
    // descending order asked for by the group sort, so that one decides.
    EntityGrid& g =
        grid(preset({"status"}, {"qty"}, {"0|status|Open"}, SortSpec{"status", true}, {{"status", false}}), deals(6));
    // Numbers run on across groups: Won takes 1 and 2, the collapsed Open takes none, and Lost
    // goes on with 3.
    EXPECT_EQ(lineTexts(), QStringList({"Status: Won", "1 deal 2", "2 deal 5", "Status: Open", "Status: Lost",
                                        "3 deal 3", "4 deal 6"}));
    GridItemModel* model = g.itemModel();
    // A collapsed group still shows the total of its hidden rows.
    EXPECT_EQ(model->data(model->index(3, 3)).toString(), QStringLiteral("5"));  // Open: 1 + 4
    EXPECT_TRUE(model->data(model->index(3, 0), GridItemModel::GroupCollapsedRole).toBool());

    // A click on a group line toggles it and stores the whole collapsed set with the new key
    // added. It is not a row tap, so m_taps stays empty.
    clickLine(0);  // collapse Won
    ASSERT_EQ(m_stored.size(), 1);
    EXPECT_EQ(m_stored.last().collapsedGroups(), QStringList({"0|status|Open", "0|status|Won"}));
    EXPECT_EQ(lineTexts(), QStringList({"Status: Won", "Status: Open", "Status: Lost", "1 deal 3", "2 deal 6"}));
    EXPECT_TRUE(m_taps.isEmpty());
}

// The selected record's groups open on screen only; the stored list keeps
// the key until the next collapse or expand stores the whole set.
TEST_F(EntityGridTest, SelectingARecordInACollapsedGroupOpensItsGroupsOnScreenOnly) {
    EntityGrid& g = grid(preset({"status"}, {}, {"0|status|Open", "0|status|Gone"}), deals(6));
    EXPECT_EQ(g.collapsedGroups(), QStringList({"0|status|Open"}));  // the gone group is dropped
    // Deal 4 is Open, so its group has to open for the selected line to exist at all. Nothing is
    // stored, as the user has not collapsed or expanded anything.
    g.setSelectedId(SqlValue(4));
    EXPECT_TRUE(g.collapsedGroups().isEmpty());
    EXPECT_TRUE(m_stored.isEmpty());
    EXPECT_EQ(lineTexts().mid(0, 3), QStringList({"Status: Open", "1 deal 1", "2 deal 4"}));
    EXPECT_EQ(g.itemModel()->selectedItem(), 2);

    // The set stored now is the one on screen plus Lost. Open is missing because the selection
    // opened it, and Gone because no such group exists.
    g.toggleGroup(QStringLiteral("0|status|Lost"));
    ASSERT_EQ(m_stored.size(), 1);
    EXPECT_EQ(m_stored.last().collapsedGroups(), QStringList({"0|status|Lost"}));
}

// A row saved elsewhere is patched into the model: the totals follow with no
// call from the saving code.
TEST_F(EntityGridTest, APatchedRowAdjustsTheStatusAndGroupTotals) {
    EntityGrid& g = grid(preset({"status"}, {"qty"}), deals(6));
    EXPECT_EQ(g.statusRow()->totals().last(), QStringLiteral("21"));
    // The patch carries only the qty column; the row keeps its other values. Deal 4 goes from 4 to
    // 2.5, so the sum falls from 21 to 19.5 and Open becomes 1 + 2.5 = 3.5.
    SqlRow changed(std::make_shared<const SqlColumns>(QStringList{"qty"}), {SqlValue(2.5)});
    ASSERT_TRUE(g.recordModel()->patchRow(QStringLiteral("id"), SqlValue(4), changed));
    // The status total is right as soon as patchRow() returns. The group lines may still be
    // rebuilding, so they are read only after building() has turned false.
    EXPECT_EQ(g.statusRow()->totals().last(), QStringLiteral("19.5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.building(); }, kWaitGuardMs));
    GridItemModel* model = g.itemModel();
    EXPECT_EQ(model->data(model->index(0, 0), GridItemModel::GroupLabelRole).toString(),
              QStringLiteral("Status: Open"));
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), QStringLiteral("3.5"));

    SqlRow moved(std::make_shared<const SqlColumns>(QStringList{"status"}), {SqlValue(QStringLiteral("Won"))});
    ASSERT_TRUE(g.recordModel()->patchRow(QStringLiteral("id"), SqlValue(1), moved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g.building(); }, kWaitGuardMs));
    // Groups come in the order their first rows arrive: deal 1 now opens Won.
    EXPECT_EQ(lineTexts().mid(0, 5), QStringList({"Status: Won", "1 deal 1", "2 deal 2", "3 deal 5", "Status: Lost"}));
}

// Large snapshots group on the worker: the progress shows until the tree is
// there, then the lines.
TEST_F(EntityGridTest, ALargeSnapshotIsGroupedOnTheWorker) {
    // Starting empty lets the spy be connected before the large rows arrive, so layoutReady cannot
    // be missed.
    EntityGrid& g = grid(preset({"status"}, {"qty"}), deals(0));
    const RecordRows rows = deals(int(EntityGrid::kWorkerThreshold) + 10);
    QSignalSpy ready(&g, &EntityGrid::layoutReady);
    g.setRows(rows);
    EXPECT_TRUE(g.building());
    EXPECT_TRUE(g.showsProgress());
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_FALSE(g.showsProgress());
    // One line per deal plus three group lines.
    EXPECT_EQ(g.itemModel()->rowCount(), rows.size() + 3);
    // The 64-bit type keeps the product n * (n + 1) from overflowing an int.
    const qint64 n = rows.size();
    EXPECT_EQ(g.statusRow()->totals().last(), QString::number(n * (n + 1) / 2));
    // Collapsing flattens the same tree again, at once.
    g.toggleGroup(QStringLiteral("0|status|Open"));
    EXPECT_FALSE(g.building());
    EXPECT_EQ(g.itemModel()->rowCount(), rows.size() + 3 - (n + 2) / 3);
}

// The worker flattens the lines for the collapsed set and the selection of
// the moment it starts; a change to either meanwhile is honoured, not lost.
TEST_F(EntityGridTest, WorkerLinesFollowTheCollapsedSetAndTheSelection) {
    const RecordRows rows = deals(int(EntityGrid::kWorkerThreshold) + 10);
    const qint64 n = rows.size();
    // The divisions round down, which gives each status its share of the cycle: for n = 10 there
    // are 4 Open and 3 Won, leaving 3 Lost.
    const qint64 open = (n + 2) / 3;
    const qint64 won = (n + 1) / 3;
    struct Case {
        const char* name;
        QStringList collapsedInPreset;
        std::optional<int> selectedBefore;  // deal id selected before the rows come
        QStringList collapsedMeanwhile;     // set while the worker builds, if not empty
        qint64 expectedLines;
        QStringList expectedCollapsed;
    };
    // Group lines stay visible when collapsed, so a case has n + 3 lines less the deals in its
    // collapsed groups. In the second case deal 2 is Won, so selecting it opens Won and only the
    // Open deals are missing.
    const QList<Case> cases = {
        {"preset collapsed",
         {"0|status|Open", "0|status|Won"},
         std::nullopt,
         {},
         n + 3 - open - won,
         {"0|status|Open", "0|status|Won"}},
        {"selection opens its group", {"0|status|Open", "0|status|Won"}, 2, {}, n + 3 - open, {"0|status|Open"}},
        {"collapsed while building", {}, std::nullopt, {"0|status|Won"}, n + 3 - won, {"0|status|Won"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new, empty grid, so that the selection and the spy are in place before
        // the large snapshot starts the worker.
        EntityGrid& g = grid(preset({"status"}, {"qty"}, c.collapsedInPreset), deals(0));
        // No row with this id exists yet; the grid has to remember it until the rows come.
        if (c.selectedBefore) g.setSelectedId(SqlValue(*c.selectedBefore));
        QSignalSpy ready(&g, &EntityGrid::layoutReady);
        g.setRows(rows);
        ASSERT_TRUE(g.building());
        // The worker has already started with nothing collapsed, so its lines alone would be out
        // of date when it finishes.
        if (!c.collapsedMeanwhile.isEmpty()) g.setCollapsedGroups(c.collapsedMeanwhile);
        ASSERT_TRUE(ready.wait(10000));
        EXPECT_EQ(g.itemModel()->rowCount(), c.expectedLines);
        EXPECT_EQ(g.collapsedGroups(), c.expectedCollapsed);
    }
}

}  // namespace
