// The rows of the browser belong to the table and the view they were read
// for: a read of another table never lands under the one shown, and a saved
// record is placed where a read would place it.
#include "entity_browser_save_fixture.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_cell_text.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "presentation/widgets/grid/grid_total.h"
#include "presentation/widgets/grid/record_table_model.h"

#include "data/sqlite/sqlite_db.h"
#include "support/item_model_check.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using EntityBrowserRowsTest = EntityBrowserTest;

// The table list opens another table whose load fails while the last
// table's read is still on its way: that read must not show its rows (nor
// lend them to a bulk update) under the new table, and the grid drops the
// rows it showed.
TEST_F(EntityBrowserRowsTest, ALoadThatFailsWhileTheLastTableIsReadShowsNoneOfItsRows) {
    init();
    ASSERT_EQ(shownIds().size(), 7);
    RecordTableModel model;
    checkItemModel(&model);
    int shown = controller().state().dataRefresh;
    model.setRows(controller().state().rows);
    QObject::connect(&controller(), &EntityBrowserController::stream, &model,
                     [&](const EntityBrowserState& s) { followStateRows(model, s, shown, QStringLiteral("id")); });

    ReadHold hold(*m_reader);
    hold.arm();
    auto stale = controller().loadRows();
    ASSERT_TRUE(spinUntil([&] { return hold.held() == 1; }));
    // The preset store fails for the next table.
    exec().rawUpdate(QStringLiteral("ALTER TABLE view_preset RENAME TO view_preset_away"));
    waitForTask(controller().changeEntity(QStringLiteral("city")));
    hold.release();
    waitForTask(std::move(stale));
    spinFor(50);

    const EntityBrowserState& s = controller().state();
    EXPECT_EQ(s.activeEntity, QStringLiteral("city"));
    EXPECT_TRUE(s.rows.empty());
    EXPECT_FALSE(s.loadingRows);
    EXPECT_TRUE(s.rowsCurrent());
    EXPECT_TRUE(controller().visibleRows().empty());
    EXPECT_EQ(model.rows().size(), 0);
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Entity loading failed.")});
}

// Rows of the last table are not the shown table's while the new table is
// read: visibleRows lends none of them, the state says so, and they become
// the view's only with the new table's own rows.
TEST_F(EntityBrowserRowsTest, WhileAnotherTableLoadsTheOldRowsAreNotLent) {
    init();
    ReadHold hold(*m_reader);
    hold.arm();
    auto change = controller().changeEntity(QStringLiteral("city"));
    ASSERT_TRUE(spinUntil([&] { return hold.held() == 1; }));
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("city"));
    EXPECT_EQ(controller().state().rows.size(), 7);  // the items, still held
    EXPECT_FALSE(controller().state().rowsCurrent());
    EXPECT_TRUE(controller().visibleRows().empty());
    hold.release();
    waitForTask(std::move(change));
    EXPECT_TRUE(controller().state().rowsCurrent());
    EXPECT_EQ(controller().visibleRows().size(), 2);
    EXPECT_EQ(controller().state().rowsEntity, QStringLiteral("city"));
}

// When the reader cannot read, the fallback list of every key is read on
// the worker too (its connection is opened again there), never on the UI
// thread; when that fails as well the grid is empty.
TEST_F(EntityBrowserRowsTest, TheFallbackListIsReadOnTheWorker) {
    struct Case {
        const char* name;
        int failingOpens;
        QList<qint64> ids;
    };
    const Case cases[] = {
        {"the second open works", 1, {1, 2, 3, 4, 5, 6, 7}},
        {"no open works", 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_controller.reset();
        m_toasts.clear();
        if (m_reader) m_reader->closeNow();
        QList<QThread*> openers;
        int opens = 0;
        m_reader = std::make_shared<RecordReader>(dbPath(), [&, failing = c.failingOpens](const QString& file) {
            openers.append(QThread::currentThread());
            if (opens++ < failing) throw StateError(QStringLiteral("cannot open"));
            return SqliteDb::openEncrypted(file, true);
        });
        init();
        EXPECT_FALSE(controller().state().loadingRows);
        EXPECT_EQ(shownIds(), c.ids);
        EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Grid loading failed (stage: entity_list).")});
        ASSERT_EQ(openers.size(), 2);
        for (QThread* thread : openers) EXPECT_NE(thread, QCoreApplication::instance()->thread());
    }
}

using EntityBrowserSavedRowTest = EntityBrowserSaveTest;

// A save that takes the record out of the search or a filter, moves it in
// the sort, or changes what a formula filter computes is placed by a read
// of the rows: the record leaves (or moves) and is counted no more.
TEST_F(EntityBrowserSavedRowTest, ASavedRecordIsPlacedWhereAReadPlacesIt) {
    (*m_registry)[QStringLiteral("task")].fields.append(field("qty_twice", FieldType::Int));
    struct Case {
        const char* name;
        QString search;
        std::optional<PresetFilter> filter;
        std::optional<SortSpec> sort;
        const char* field;
        SqlValue value;
        QList<qint64> before;
        QList<qint64> after;
    };
    const Case cases[] = {
        {"leaves the search", QStringLiteral("fir"), {}, {}, "title", SqlValue(QStringLiteral("Banana")), {1}, {}},
        {"leaves a filter",
         {},
         PresetFilter{QStringLiteral("status"), FilterOp::Eq, MetaJson::Json("open")},
         {},
         "status",
         SqlValue(QStringLiteral("done")),
         {1, 2},
         {2}},
        {"moves in the sort",
         {},
         {},
         SortSpec{QStringLiteral("title"), true},
         "title",
         SqlValue(QStringLiteral("Zulu")),
         {1, 2, 3},
         {2, 3, 1}},
        {"leaves a formula filter",
         {},
         PresetFilter{QStringLiteral("qty_twice"), FilterOp::Gt, MetaJson::Json(4)},
         {},
         "qty",
         SqlValue(1),
         {1, 2},
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("UPDATE task SET title = 'First', status = 'open', qty = 5 WHERE id = 1"));
        m_controller.reset();
        m_uiState->setSearchText(QStringLiteral("task"), QString());
        open(1);
        ViewPreset::Changes changes;
        changes.filters = c.filter ? QList<PresetFilter>{*c.filter} : QList<PresetFilter>{};
        // Set whole, so that a case without a sort clears the last case's.
        changes.sort = std::optional<std::optional<SortSpec>>(std::in_place, c.sort);
        waitForTask(controller().updatePreset(controller().state().activePreset.copyWith(changes)));
        settle();
        if (!c.search.isEmpty()) {
            controller().setSearchText(c.search);
            spinFor(200);
            settle();
        }
        ASSERT_EQ(shownIds(), c.before);

        EXPECT_FALSE(save(c.field, c.value, SqlValue(1)));
        EXPECT_EQ(shownIds(), c.after);
        EXPECT_EQ(controller().visibleRows().size(), c.after.size());
        EXPECT_TRUE(controller().state().rowsCurrent());
    }
}

// Totals follow a patched row exactly: a sum of integers is an integer
// again once the last real value is edited away, and real sums show the
// decimals of their values without binary noise.
TEST_F(EntityBrowserSavedRowTest, TotalsOfAPatchedRowAreTheTotalsOfAFreshRead) {
    (*m_registry)[QStringLiteral("task")].fields.append(field("price", FieldType::Real));
    exec().rawUpdate(QStringLiteral("ALTER TABLE task ADD COLUMN price REAL"));
    exec().rawUpdate(QStringLiteral("UPDATE task SET price = CASE id WHEN 1 THEN 2 WHEN 2 THEN 0.5 END"));
    struct Case {
        const char* name;
        SqlValue value;
        QString total;
    };
    const Case cases[] = {
        // The column holds reals (2.0 and 3.0): a whole real sum keeps its ".0".
        {"the real value edited to a whole number", SqlValue(3), QStringLiteral("5.0")},
        {"tenths that add up with noise", SqlValue(0.1), QStringLiteral("2.1")},
        {"cents", SqlValue(501233109.06), QStringLiteral("501233111.06")},
        {"back to a real value", SqlValue(0.5), QStringLiteral("2.5")},
    };
    open(2);
    ViewPreset::Changes totals;
    totals.totals = QStringList{QStringLiteral("price")};
    waitForTask(controller().updatePreset(controller().state().activePreset.copyWith(totals)));
    settle();

    EntityGrid grid;
    checkItemModel(grid.itemModel());
    checkItemModel(grid.recordModel());
    const EntityMeta& meta = m_registry->value(QStringLiteral("task"));
    grid.setEntityMeta(meta);
    grid.setPreset(controller().state().activePreset);
    int shown = controller().state().dataRefresh;
    grid.recordModel()->setRows(controller().state().rows);
    QObject::connect(&controller(), &EntityBrowserController::stream, &grid, [&](const EntityBrowserState& s) {
        followStateRows(*grid.recordModel(), s, shown, QStringLiteral("id"));
    });
    const auto statusTotal = [&] {
        const auto& sums = grid.statusTotals();
        return sums && !sums->isEmpty()
                   ? GridCellText().formatTotal(&meta.field(QStringLiteral("price")), sums->first())
                   : QStringLiteral("none");
    };
    ASSERT_EQ(statusTotal(), QStringLiteral("2.5"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_published.clear();
        EXPECT_FALSE(save("price", c.value, SqlValue(2)));
        EXPECT_FALSE(anyLoadPublished());  // patched in place
        EXPECT_EQ(statusTotal(), c.total);
        GridTotal fresh;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("SELECT price FROM task"))) fresh.add(row.at(0));
        EXPECT_EQ(statusTotal(), GridCellText().formatTotal(&meta.field(QStringLiteral("price")), fresh));
    }
}

// A save whose action changed another row reads the rows again on the
// worker; until they arrive the grid keeps what it shows, and then swaps
// the new rows in where it stood: same scroll position, same selected line,
// no reset of its lines.
TEST_F(EntityBrowserSavedRowTest, AReloadingSaveSwapsTheWorkersRowsIntoTheGridInPlace) {
    exec().rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                       "INSERT INTO task(id, title, qty) SELECT i, 'task ' || i, i FROM n"));
    // The action writes another field of another record, so that no further
    // field change follows from it.
    addAction("task", "field_change", "qty",
              QStringLiteral("UPDATE \"task\" SET \"status\" = 'bumped' WHERE \"id\" = 2"));
    open(150);
    EntityGrid grid;
    checkItemModel(grid.itemModel());
    checkItemModel(grid.recordModel());
    grid.setEntityMeta(m_registry->value(QStringLiteral("task")));
    grid.setPreset(controller().state().activePreset);
    grid.recordModel()->setRows(controller().state().rows);
    grid.setSelectedId(controller().state().selectedId);
    int shown = controller().state().dataRefresh;
    QObject::connect(&controller(), &EntityBrowserController::stream, &grid, [&](const EntityBrowserState& s) {
        followStateRows(*grid.recordModel(), s, shown, QStringLiteral("id"));
        grid.setLoading(!s.rowsCurrent());
        grid.setSelectedId(s.selectedId);
    });
    grid.resize(700, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QScrollBar* scroll = grid.view()->verticalScrollBar();
    scroll->setValue(140);
    const int top = scroll->value();
    ASSERT_GT(top, 0);
    QSignalSpy resets(grid.itemModel(), &QAbstractItemModel::modelReset);

    ReadHold hold(*m_reader);
    hold.arm();
    auto saving = controller().patchDetailField(QStringLiteral("qty"), SqlValue(7), SqlValue(150));
    ASSERT_TRUE(spinUntil([&] { return hold.held() == 1; }));
    // Written, read on the worker, not shown yet.
    EXPECT_EQ(stored("task", 2, "status"), SqlValue(QStringLiteral("bumped")));
    EXPECT_FALSE(controller().state().rowsCurrent());
    EXPECT_NE(shownCell(controller().state(), 2, "status"), SqlValue(QStringLiteral("bumped")));
    hold.release();
    waitForTask(std::move(saving));
    settle();

    EXPECT_TRUE(controller().state().rowsCurrent());
    const RecordRows& rows = grid.recordModel()->rows();
    EXPECT_EQ(rows.value(*rows.findRow(QStringLiteral("id"), SqlValue(2)), rows.columnIndex(QStringLiteral("status"))),
              SqlValue(QStringLiteral("bumped")));
    EXPECT_EQ(rows.value(*rows.findRow(QStringLiteral("id"), SqlValue(150)), rows.columnIndex(QStringLiteral("qty"))),
              SqlValue(7));
    EXPECT_EQ(scroll->value(), top);
    EXPECT_EQ(grid.itemModel()->selectedItem(), 149);
    EXPECT_EQ(resets.count(), 0);
}

}  // namespace
