/*
 * Drives the page's table list with real mouse input in the wide layout (a sidebar) and the narrow
 * one (a picker sheet). Each test compares up to three things after an action: the titles shown,
 * the order or hidden set stored in the database, and the controller's active table. A drag or a
 * saved dialog has to reach the stored state, while a refused write or a cancelled dialog must
 * leave both sides as they were. Resizing the window across the layouts makes the sidebar anew,
 * which shows whether the list really comes from what was stored.
 */
#include "entity_browser_page_fixture.h"
#include "presentation/features/entity_browser/hidden_tables_dialog.h"
#include "presentation/features/entity_browser/table_picker_sheet.h"
#include "support/file_triggers.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

QStringList titles(const QListWidget& list) {
    QStringList out;
    for (int row = 0; row < list.count(); ++row) out << list.item(row)->text();
    return out;
}

// The match is exact and case-sensitive, and null means no such row. The tests use the result at
// once, so they pass only titles that the dialog must list.
QListWidgetItem* itemTitled(const QListWidget& list, const QString& title) {
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->text() == title) return list.item(row);
    return nullptr;
}

// Drags row `from` of the list with the mouse and drops it above row `to`.
void dragRow(TableSidebarList& list, int from, int to) {
    QWidget* viewport = list.viewport();
    const QPoint start = list.visualItemRect(list.item(from)).center();
    // Two pixels below the top edge is still in the upper part of the row, so the drop counts as
    // above it and not below.
    const QPoint end = list.visualItemRect(list.item(to)).topLeft() + QPoint(10, 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // The first step of 12 pixels goes beyond Qt's default drag distance of 10, in the direction
    // of the drop, so the press turns into a drag before the pointer jumps to its target.
    QTest::mouseMove(viewport, start + QPoint(0, end.y() > start.y() ? 12 : -12));
    QTest::mouseMove(viewport, end);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
}

}  // namespace

TEST_F(EntityBrowserPageTest, TableListOrdersByStoredOrderThenTitleAndMarksTheActiveTable) {
    EntityBrowserPage& p = page();
    TableSidebar* sidebar = p.sidebar();
    ASSERT_NE(sidebar, nullptr);
    // Items 1, Cities 2, then Zeta and alpha at 5: uppercase first. The
    // hidden table with a blank title is nowhere.
    EXPECT_EQ(titles(*sidebar->list()), (QStringList{QStringLiteral("Items"), QStringLiteral("Cities"),
                                                     QStringLiteral("Zeta"), QStringLiteral("alpha")}));
    // The mark is the row's background: a default-made brush means unmarked. Items is the active
    // table at the start.
    EXPECT_NE(sidebar->list()->item(0)->background(), QBrush());
    EXPECT_EQ(sidebar->list()->item(1)->background(), QBrush());

    // A tap loads that table and moves the mark.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
                      sidebar->list()->visualItemRect(sidebar->list()->item(1)).center());
    ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("city"); }));
    // The state changes first; the short spin lets the page handle what follows before the
    // backgrounds are read.
    spinFor(10);
    EXPECT_EQ(sidebar->list()->item(0)->background(), QBrush());
    EXPECT_NE(sidebar->list()->item(1)->background(), QBrush());
}

TEST_F(EntityBrowserPageTest, DraggedRowIsStoredAndKeptWhenTheListIsMadeAgain) {
    EntityBrowserPage& p = page();
    dragRow(*p.sidebar()->list(), 3, 0);
    const QStringList moved{QStringLiteral("alpha"), QStringLiteral("Items"), QStringLiteral("Cities"),
                            QStringLiteral("Zeta")};
    EXPECT_EQ(titles(*p.sidebar()->list()), moved);
    // One drag renumbers the whole list from 0 in its new order. Before it, Zeta and alpha shared
    // the number 5, which left their order to the titles; afterwards each listed table has a
    // number of its own.
    const QMap<QString, qint64> stored = storedOrder();
    EXPECT_EQ(stored.value(QStringLiteral("alpha")), 0);
    EXPECT_EQ(stored.value(QStringLiteral("item")), 1);
    EXPECT_EQ(stored.value(QStringLiteral("city")), 2);
    EXPECT_EQ(stored.value(QStringLiteral("zeta")), 3);
    // The drag chose no table.
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));

    // Narrow and wide again: a new list, in the stored order.
    resizeWindow({600, 800});
    // The narrow layout has no sidebar, so the old list is gone here. A pointer to it must not be
    // kept across a resize, which is why the test asks the page for the sidebar each time.
    EXPECT_EQ(p.sidebar(), nullptr);
    resizeWindow({1200, 800});
    ASSERT_NE(p.sidebar(), nullptr);
    EXPECT_EQ(titles(*p.sidebar()->list()), moved);
}

TEST_F(EntityBrowserPageTest, FailingTableListWritesAreShownAndTheStoredStateComesBack) {
    EntityBrowserPage& p = page();
    letFileTriggersRun(*exec().connection());
    // RAISE(ABORT) undoes the statement and reports its text, so each UPDATE that touches a row of
    // meta_entity fails with the words that the snack bar must repeat.
    exec().rawUpdate(
        QStringLiteral("CREATE TRIGGER refuse_meta BEFORE UPDATE ON meta_entity "
                       "BEGIN SELECT RAISE(ABORT, 'meta is read-only'); END"));
    // Both sides are recorded before the drag, because a refused write must neither change the
    // stored numbers nor leave the row at its dropped place on the screen.
    const QStringList before = titles(*p.sidebar()->list());
    const QMap<QString, qint64> storedBefore = storedOrder();

    dragRow(*p.sidebar()->list(), 3, 0);
    EXPECT_TRUE(shownSnack().contains(QStringLiteral("meta is read-only"))) << shownSnack().toStdString();
    EXPECT_EQ(titles(*p.sidebar()->list()), before);
    EXPECT_EQ(storedOrder(), storedBefore);

    // The hidden set stays as stored too.
    p.sidebar()->openHiddenDialog();
    HiddenTablesDialog* dialog = p.sidebar()->hiddenDialog();
    ASSERT_NE(dialog, nullptr);
    itemTitled(*dialog->list(), QStringLiteral("Zeta"))->setCheckState(Qt::Checked);
    dialog->saveButton()->click();
    spinFor(10);
    // Zeta was checked and saved, but the write failed, so the sidebar's set goes back to the
    // stored one instead of keeping the choice.
    EXPECT_EQ(p.sidebar()->hidden(), (QSet<QString>{QStringLiteral("blank")}));
    EXPECT_EQ(titles(*p.sidebar()->list()), before);
    EXPECT_EQ(storedHidden(), (QSet<QString>{QStringLiteral("blank")}));
}

TEST_F(EntityBrowserPageTest, HiddenDialogSavesEveryFlagOrCancelsWithoutWriting) {
    EntityBrowserPage& p = page();
    TableSidebar* sidebar = p.sidebar();

    // Cancel writes nothing and changes no list.
    sidebar->openHiddenDialog();
    HiddenTablesDialog* dialog = sidebar->hiddenDialog();
    ASSERT_NE(dialog, nullptr);
    // Every titled table by title; the blank one is not offered.
    EXPECT_EQ(titles(*dialog->list()), (QStringList{QStringLiteral("Cities"), QStringLiteral("Items"),
                                                    QStringLiteral("Zeta"), QStringLiteral("alpha")}));
    itemTitled(*dialog->list(), QStringLiteral("Cities"))->setCheckState(Qt::Checked);
    dialog->cancelButton()->click();
    spinFor(10);
    EXPECT_EQ(storedHidden(), (QSet<QString>{QStringLiteral("blank")}));
    EXPECT_EQ(sidebar->list()->count(), 4);

    // Save: the active table and Zeta leave the list, the blank one stays
    // hidden, and the page keeps showing the active table.
    sidebar->openHiddenDialog();
    dialog = sidebar->hiddenDialog();
    ASSERT_NE(dialog, nullptr);
    // The check set before Cancel is not carried over: a reopened dialog starts from the stored
    // flags.
    EXPECT_EQ(itemTitled(*dialog->list(), QStringLiteral("Cities"))->checkState(), Qt::Unchecked);
    itemTitled(*dialog->list(), QStringLiteral("Items"))->setCheckState(Qt::Checked);
    itemTitled(*dialog->list(), QStringLiteral("Zeta"))->setCheckState(Qt::Checked);
    dialog->saveButton()->click();
    spinFor(10);
    // The saved set is the two checked tables plus the blank one. The dialog does not list that
    // one, so saving must not clear its flag.
    const QSet<QString> hidden{QStringLiteral("blank"), QStringLiteral("item"), QStringLiteral("zeta")};
    EXPECT_EQ(storedHidden(), hidden);
    EXPECT_EQ(titles(*sidebar->list()), (QStringList{QStringLiteral("Cities"), QStringLiteral("alpha")}));
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));
    EXPECT_EQ(p.grid()->entityMeta().entityKey, QStringLiteral("item"));

    // The narrow layout's own set is independent: it still lists Zeta.
    EXPECT_EQ(p.mobileHidden(), (QSet<QString>{QStringLiteral("blank")}));
    // A list made anew shows what was saved.
    resizeWindow({600, 800});
    resizeWindow({1200, 800});
    EXPECT_EQ(titles(*p.sidebar()->list()), (QStringList{QStringLiteral("Cities"), QStringLiteral("alpha")}));
}

TEST_F(EntityBrowserPageTest, NarrowPickerListsTablesWithACheckOnTheActiveOne) {
    EntityBrowserPage& p = page({600, 800});
    ASSERT_TRUE(p.isNarrow());

    // The page's own hidden dialog hides Cities from the picker.
    QTest::mouseClick(p.hiddenButton(), Qt::LeftButton);
    HiddenTablesDialog* dialog = p.hiddenDialog();
    ASSERT_NE(dialog, nullptr);
    itemTitled(*dialog->list(), QStringLiteral("Cities"))->setCheckState(Qt::Checked);
    dialog->saveButton()->click();
    spinFor(10);
    // The page's set for the narrow layout and the stored flags change together.
    EXPECT_EQ(p.mobileHidden(), (QSet<QString>{QStringLiteral("blank"), QStringLiteral("city")}));
    EXPECT_EQ(storedHidden(), (QSet<QString>{QStringLiteral("blank"), QStringLiteral("city")}));

    QTest::mouseClick(p.pickerButton(), Qt::LeftButton);
    auto* sheet = p.findChild<TablePickerSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(titles(*sheet->list()),
              (QStringList{QStringLiteral("Items"), QStringLiteral("Zeta"), QStringLiteral("alpha")}));
    // The icon is the check mark, so only the active table's row may have one.
    EXPECT_FALSE(sheet->list()->item(0)->icon().isNull());
    EXPECT_TRUE(sheet->list()->item(1)->icon().isNull());

    // Dismissed: nothing changes.
    QPointer<TablePickerSheet> dismissed = sheet;
    sheet->finish(std::nullopt);
    // Deferred deletion needs its event delivered. Without this the dismissed sheet could still be
    // alive, and findChild below might return it instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dismissed.isNull());
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));

    QTest::mouseClick(p.pickerButton(), Qt::LeftButton);
    sheet = p.findChild<TablePickerSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Row 1 is Zeta here, since Cities was hidden above.
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                      sheet->list()->visualItemRect(sheet->list()->item(1)).center());
    ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("zeta"); }));
    spinFor(10);
    EXPECT_EQ(p.narrowTitle()->toolTip(), QStringLiteral("Zeta"));
}
