/*
 * Shows the browser page in a real window, drives it by mouse, keyboard and controller calls, and
 * checks the widgets against the controller's state and the stored rows. The first call of page()
 * builds the page and waits for its first rows, so extra rows or registry changes the page should
 * start with are made before it. State travels from the controller to the page through the event
 * loop, which is why a short spinFor or a spinUntil stands between an action and the check of a
 * widget.
 */
#include "entity_browser_page_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "presentation/features/entity_browser/preset_bar.h"
#include "presentation/features/presets/preset_test_support.h"
#include "presentation/widgets/grid/record_table_model.h"
#include "support/screen_look.h"
#include "support/answer_soon.h"
#include "support/wait_guard.h"

TEST_F(EntityBrowserPageTest, LayoutFlagsFollowPageWidthAndWindowShape) {
    struct Case {
        QSize window;
        bool narrow;
        bool dense;
    };
    // The pairs sit close to the limits: 719 is narrow and 720 is not, a height of 560 is dense
    // and 600 is not. The last case turns 1024x560 on its side, which makes it narrow but not
    // dense.
    const QList<Case> cases = {
        {{719, 800}, true, false},   {{720, 800}, false, false}, {{1024, 560}, false, true},
        {{1024, 600}, false, false}, {{560, 1024}, true, false},
    };
    EntityBrowserPage& p = page();
    for (const Case& c : cases) {
        resizeWindow(c.window);
        // Stops here if the page could not take the window's width, for example because of a
        // minimum size. The flags would then be checked for another width than the case names.
        ASSERT_EQ(p.width(), c.window.width());
        EXPECT_EQ(p.isNarrow(), c.narrow) << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(p.isDense(), c.dense) << c.window.width() << "x" << c.window.height();
        // The wide layout has the table list; the narrow one its header row.
        EXPECT_EQ(p.sidebar() != nullptr && p.sidebar()->isVisible(), !c.narrow);
        EXPECT_EQ(p.narrowHeader()->isVisible(), c.narrow);
        // The top bar is dense in the narrow layout too: at 719x800 the page itself is not dense,
        // but its bar is.
        EXPECT_EQ(p.topBar()->dense(), c.narrow || c.dense);
        if (c.narrow) {
            EXPECT_EQ(p.narrowTitle()->toolTip(), QStringLiteral("Items"));
        }
    }
}

TEST_F(EntityBrowserPageTest, RecordPaneLiesOverTheRightEdgeAtItsWidth) {
    EntityBrowserPage& p = page();
    EXPECT_FALSE(p.paneShown());
    waitForTask(controller().selectRow(SqlValue(4)));
    spinFor(10);
    ASSERT_TRUE(p.paneShown());
    EXPECT_EQ(p.detailPanel()->inputs().title, QStringLiteral("Items"));
    struct Case {
        int width;
        int pane;
    };
    // 576 is 48% of 1200. The same share of 1000 would be 480, but the pane stays at 520, and on a
    // page 400 wide it shrinks to the 400 there is.
    for (const Case& c : {Case{1200, 576}, Case{1000, 520}, Case{600, 520}, Case{400, 400}}) {
        resizeWindow({c.width, 800});
        ASSERT_EQ(p.width(), c.width);
        const QRect pane = p.detailPanel()->geometry();
        EXPECT_EQ(pane.width(), c.pane) << c.width;
        // QRect::right() is left plus width minus 1, so a pane flush with the edge ends at the
        // page width minus 1.
        EXPECT_EQ(pane.right(), p.width() - 1) << c.width;
        EXPECT_EQ(pane.height(), p.height());
        // The grid keeps its whole width underneath.
        EXPECT_GE(p.grid()->width() + (p.isNarrow() ? 0 : EntityBrowserLayout::kSidebarWidth + 1), c.width);
    }
    // Close empties the selection and hides the pane.
    QTest::mouseClick(p.detailPanel()->closeButton(), Qt::LeftButton);
    // The click only starts the closing, so the test waits for the selection to empty before it
    // looks at the pane.
    ASSERT_TRUE(spinUntil([&] { return !controller().state().selectedId.has_value(); }));
    spinFor(10);
    EXPECT_FALSE(p.paneShown());
}

TEST_F(EntityBrowserPageTest, DraftPaneIsTitledNewRecordAndShowsTheDraft) {
    EntityBrowserPage& p = page();
    waitForTask(controller().selectRow(SqlValue(1)));
    // Row 1 is still selected when the draft is made, so the checks below show that the draft
    // takes the pane over from a stored record.
    waitForTask(controller().createRecord(false));
    spinFor(10);
    ASSERT_TRUE(p.paneShown());
    EXPECT_EQ(p.detailPanel()->inputs().title, QStringLiteral("New record: Items"));
    ASSERT_TRUE(p.detailPanel()->inputs().record.has_value());
    EXPECT_NE(p.detailPanel()->inputs().record->value(QStringLiteral("name")), SqlValue(QStringLiteral("Apple")));
}

// A new record that cannot be stored yet (its code is required) holds what
// the user typed: closing the pane asks first, and only "Discard" drops it.
TEST_F(EntityBrowserPageTest, ClosingANewRecordWithTypedDataAsksFirst) {
    (*m_registry)[QStringLiteral("item")].fields[2].isNullable = false;
    // The registry has to be changed before this call, so that the page and its first record
    // already treat the field as required.
    EntityBrowserPage& p = page();
    waitForTask(controller().createRecord(false));
    spinFor(10);
    ASSERT_TRUE(p.paneShown());
    waitForTask(controller().patchDetailField(QStringLiteral("name"), SqlValue(QStringLiteral("Typed")), std::nullopt));
    ASSERT_TRUE(controller().state().draftRecord.has_value());
    auto* close = p.detailPanel()->findChild<QToolButton*>(QStringLiteral("detailPanelClose"));
    ASSERT_TRUE(close);
    // "cancelButton" has to come first: it keeps the draft, so the second round still has
    // something to ask about. After "acceptButton" the draft is gone.
    for (const char* answer : {"cancelButton", "acceptButton"}) {
        bool asked = false;
        // The answer is arranged before the click below, because a modal dialog can hold up the
        // click until one of its buttons is pressed.
        answerSoon([&] {
            // A failed ASSERT in here leaves only the lambda, not the test. The flag then stays
            // false and the check after the click fails as well.
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kWaitGuardMs));
            QWidget* dialog = QApplication::activeModalWidget();
            asked = dialog->objectName() == QLatin1String("builderConfirmDialog");
            QPushButton* button = dialog->findChild<QPushButton*>(QString::fromLatin1(answer));
            ASSERT_TRUE(button);
            button->click();
        });
        close->click();
        spinFor(50);
        EXPECT_TRUE(asked) << answer;
        // The draft must remain after the cancel answer and be gone after the accept answer, so
        // the expected value is computed from the button's name.
        EXPECT_EQ(controller().state().draftRecord.has_value(), qstrcmp(answer, "cancelButton") == 0) << answer;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM item WHERE name = 'Typed'")).toInteger(), 0);
}

TEST_F(EntityBrowserPageTest, CreateButtonStoresANewRecordAndOpensIt) {
    EntityBrowserPage& p = page();
    const qint64 before = scalar(QStringLiteral("SELECT COUNT(*) FROM item")).toInteger().value_or(-1);
    QTest::mouseClick(p.topBar()->createButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return controller().state().selectedId.has_value(); }));
    // The record is in the table as soon as it is selected. The test above has to make a field
    // required to keep its record a draft.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM item")).toInteger(), before + 1);
    spinFor(10);
    EXPECT_TRUE(p.paneShown());
}

TEST_F(EntityBrowserPageTest, SearchFieldFollowsTheStateAndClearsWithItsButton) {
    EntityBrowserPage& p = page();
    QLineEdit* field = p.topBar()->searchField();
    EXPECT_FALSE(p.topBar()->clearAction()->isVisible());
    QTest::keyClicks(field, QStringLiteral("pe"));
    EXPECT_EQ(controller().state().searchText, QStringLiteral("pe"));
    EXPECT_TRUE(p.topBar()->clearAction()->isVisible());
    // Right after typing, the old rows may still be shown with no load running yet, so the wait
    // asks for both: no loading and exactly the matching record.
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows && shownIds() == QList<qint64>{4}; }));

    // Another table shows its own stored text, back again the typed one with
    // the caret at its end.
    waitForTask(controller().changeEntity(QStringLiteral("city")));
    spinFor(10);
    EXPECT_EQ(field->text(), QString());
    waitForTask(controller().changeEntity(QStringLiteral("item")));
    spinFor(10);
    EXPECT_EQ(field->text(), QStringLiteral("pe"));
    // The text "pe" has two characters, so position 2 is behind the last one.
    EXPECT_EQ(field->cursorPosition(), 2);

    p.topBar()->clearAction()->trigger();
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(controller().state().searchText, QString());
    EXPECT_FALSE(p.topBar()->clearAction()->isVisible());
    // An empty search text brings back all seven items.
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows && shownIds().size() == 7; }));
}

TEST_F(EntityBrowserPageTest, GridStartsAfreshOnlyForANewIdentityAndTakesOnlyNewRows) {
    EntityBrowserPage& p = page();
    EntityGrid* grid = p.grid();
    ASSERT_NE(grid, nullptr);
    // The spy watches the model of the grid that exists now. It would not notice a replacement, so
    // the grid pointer is compared as well.
    QSignalSpy resets(grid->recordModel(), &QAbstractItemModel::modelReset);
    // Selecting a row publishes states without new rows.
    waitForTask(controller().selectRow(SqlValue(2)));
    spinFor(10);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(p.grid(), grid);

    // Widths keep the grid; a sort makes a new one.
    const ViewPreset preset = controller().state().activePreset;
    waitForTask(
        controller().updatePreset(preset.copyWith({.widths = QMap<QString, double>{{QStringLiteral("name"), 180.0}}})));
    spinFor(10);
    EXPECT_EQ(p.grid(), grid);
    // Starts from the controller's current preset, not from the copy taken above, so the new width
    // is kept and the sort is the only change.
    waitForTask(controller().updatePreset(controller().state().activePreset.copyWith(
        {.sort = std::optional<SortSpec>(SortSpec{QStringLiteral("name"), false})})));
    spinFor(10);
    EXPECT_NE(p.grid(), grid);
    // The identity ends with the sort column and its direction, where false means descending. A
    // change of sort therefore changes the identity, and with it the grid.
    EXPECT_TRUE(p.gridIdentity().endsWith(QStringLiteral("::name:false")));
}

// A structure rebuilt under the open page (a sync's rebuild, Resolve): the
// open record's pane and the grid take the new field at once, without the
// database being opened again.
TEST_F(EntityBrowserPageTest, ARebuiltStructureReachesThePaneAndTheGrid) {
    EntityBrowserPage& p = page();
    waitForTask(controller().selectRow(SqlValue(1)));
    spinFor(10);
    ASSERT_TRUE(p.paneShown());
    EntityGrid* grid = p.grid();
    // The column must exist in the table before the new structure is published, or reading the
    // rows would ask for a column that is not there.
    exec().rawUpdate(QStringLiteral("ALTER TABLE item ADD COLUMN phone TEXT"));
    // A copy is changed, so the registry the page was built with stays as it was. The new field
    // can reach the page only through the stored metadata and the published update.
    MetaRegistry rebuilt = *m_registry;
    rebuilt[QStringLiteral("item")].fields.append(field("phone"));
    storeMeta(rebuilt);
    m_coordinator.publishUpdate(CloudSyncUpdate{1, 1});
    // Seven fields are the six of "item" plus "phone". The wait also covers the reload of the rows
    // and the pane, which has to stay open over the change.
    ASSERT_TRUE(spinUntil([&] {
        return controller().registry().value(QStringLiteral("item")).fields.size() == 7 && p.paneShown() &&
               !controller().state().loadingRows;
    }));
    spinFor(20);
    const auto hasPhone = [](const EntityMeta& meta) {
        return std::any_of(meta.fields.begin(), meta.fields.end(),
                           [](const FieldMeta& f) { return f.name == QLatin1String("phone"); });
    };
    EXPECT_TRUE(hasPhone(p.detailPanel()->inputs().meta)) << "the open record's pane lacks the new field";
    EXPECT_NE(p.grid(), grid) << "the grid kept the old structure";
    ASSERT_NE(p.grid(), nullptr);
    EXPECT_TRUE(hasPhone(p.grid()->entityMeta()));
}

TEST_F(EntityBrowserPageTest, BackRequestsWalkTheStackThenCloseThePane) {
    EntityBrowserPage& p = page();
    // Nothing open: nothing happens.
    waitForTask(p.handleSystemBack());
    EXPECT_FALSE(p.backInProgress());
    EXPECT_FALSE(controller().state().selectedId.has_value());

    // The jump from item 1 to city 1 puts one entry on the stack, which is what makes the pane's
    // back button visible.
    waitForTask(controller().selectRow(SqlValue(1)));
    waitForTask(controller().openRelated(QStringLiteral("city"), SqlValue(1)));
    ASSERT_EQ(controller().state().activeEntity, QStringLiteral("city"));
    spinFor(10);
    EXPECT_TRUE(p.detailPanel()->backButton()->isVisible());

    // Alt+Left goes back to the record the jump started from.
    m_window.activateWindow();
    // The key press only starts the step back. The entity changes before the request has ended, so
    // both are waited for.
    QTest::keyClick(&p, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("item"); }));
    ASSERT_TRUE(spinUntil([&] { return !p.backInProgress(); }));
    EXPECT_EQ(controller().state().selectedId, SqlValue(1));
    spinFor(10);
    EXPECT_FALSE(p.detailPanel()->backButton()->isVisible());

    // With the stack empty the next back closes the pane.
    waitForTask(p.handleSystemBack());
    EXPECT_FALSE(controller().state().selectedId.has_value());
    spinFor(10);
    EXPECT_FALSE(p.paneShown());
}

TEST_F(EntityBrowserPageTest, SecondBackRequestWhileOneRunsIsIgnored) {
    EntityBrowserPage& p = page();
    waitForTask(controller().selectRow(SqlValue(1)));
    waitForTask(controller().openRelated(QStringLiteral("city"), SqlValue(1)));
    spinFor(10);
    // The form's commit takes a while, so the first request is still running.
    controller().setFormCommitHook([]() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(100)); });
    // The task is kept instead of awaited. A QCoro task starts running at once, so it is already
    // inside the hook's sleep when the flag is checked on the next line.
    QCoro::Task<> first = p.handleSystemBack();
    EXPECT_TRUE(p.backInProgress());
    // Returns while the first request still sleeps. If it were carried out too, it would find the
    // stack empty after the first step and close the pane.
    waitForTask(p.handleSystemBack());
    // A task cannot be copied, so it is moved into the wait. The checks below need the first
    // request to be finished.
    waitForTask(std::move(first));
    EXPECT_FALSE(p.backInProgress());
    // One step back only: the record the jump started from, pane still open.
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));
    EXPECT_EQ(controller().state().selectedId, SqlValue(1));
}

TEST_F(EntityBrowserPageTest, FailingBackRequestIsShownAndClearsTheFlag) {
    EntityBrowserPage& p = page();
    waitForTask(controller().selectRow(SqlValue(1)));
    spinFor(10);
    controller().setFormCommitHook([]() -> QCoro::Task<> {
        throw AppException(QStringLiteral("commit refused"));
        // Never reached, but it makes the lambda a coroutine. The exception is then kept in the
        // task and comes out when the task is awaited, not when the hook is called.
        co_return;
    });
    // Does not throw: the page catches the failure and shows its text. The flag must be cleared on
    // this path as well, or each later back request would be ignored.
    waitForTask(p.handleSystemBack());
    EXPECT_FALSE(p.backInProgress());
    EXPECT_EQ(shownSnack(), QStringLiteral("commit refused"));
    controller().unregisterFormCommitHook();
    // The next request is handled.
    waitForTask(p.handleSystemBack());
    EXPECT_FALSE(controller().state().selectedId.has_value());
}

// The page carries the preset bar over the grid and the grid's header opens
// the column menu, whose commands reach the controller.
TEST_F(EntityBrowserPageTest, PresetBarAndHeaderMenuWorkInThePage) {
    EntityBrowserPage& p = page();
    ASSERT_NE(p.presetBar(), nullptr);
    EXPECT_TRUE(p.presetBar()->isVisible());
    ASSERT_NE(p.topBar()->importButton(), nullptr);
    EXPECT_EQ(p.topBar()->importButton()->toolTip(), QStringLiteral("Import CSV"));
    // The error text means something only after loading has ended; before that it could be empty
    // simply because nothing had failed yet.
    ASSERT_TRUE(spinUntil([&] { return !p.presetBar()->loading(); }));
    EXPECT_TRUE(p.presetBar()->errorText().isEmpty()) << p.presetBar()->errorText().toStdString();

    ASSERT_TRUE(spinUntil([&] { return p.grid() && !p.grid()->shownColumns().isEmpty(); }));
    EntityGrid* grid = p.grid();
    // Read before the menu is used, because sorting replaces the grid and the pointer above should
    // not be used after that.
    const QString first = grid->shownColumns().value(0);
    QMenu* menu = pressGridHeader(*grid, 0);
    ASSERT_NE(menu, nullptr);
    chooseMenuEntry(menu, QStringLiteral("Sort descending"));
    ASSERT_TRUE(spinUntil([&] { return controller().state().activePreset.sort().has_value(); }));
    EXPECT_EQ(*controller().state().activePreset.sort(), (SortSpec{first, false}));
}

// A record made with Add lands where the sort puts it, here past the rows on
// screen, and the grid scrolls to it once the rows are read again.
TEST_F(EntityBrowserPageTest, ANewRecordIsRevealedInTheGrid) {
    // Adds ids 8 to 400 to the seven existing items, which gives 400 rows, far more than fit on
    // the screen. They are inserted before page() so that the first load already has them.
    exec().rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 8 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                       "INSERT INTO item(id, name, price) SELECT i, 'item ' || i, i FROM n"));
    EntityBrowserPage& p = page();
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows && shownIds().size() == 400; }));
    ASSERT_TRUE(spinUntil([&] { return p.grid() && p.grid()->view()->model()->rowCount() == 400; }));
    QTableView* view = p.grid()->view();
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);

    QTest::mouseClick(p.topBar()->createButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return controller().state().selectedId.has_value(); }));
    const qint64 made = controller().state().selectedId->toInteger().value_or(-1);
    ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows && shownIds().contains(made); }));
    // The rest of the test relies on the new record being the last row.
    ASSERT_EQ(shownIds().last(), made);

    // The last line is the new record's; it comes into view.
    const int line = view->model()->rowCount() - 1;
    ASSERT_TRUE(spinUntil([&] {
        const int top = view->verticalScrollBar()->value();
        const int shown = view->viewport()->height() / std::max(1, view->verticalHeader()->defaultSectionSize());
        return top > 0 && line >= top && line < top + shown;
    })) << "scrolled to "
        << view->verticalScrollBar()->value() << " of " << line;
}

// The page at the window's minimum size and wide, with a record open, in
// both languages and both themes: nothing is cut. With BRELLOQUIN_RENDER_DIR
// set, each is saved as a picture there.
TEST_F(EntityBrowserPageTest, FitsItsTextsInBothLanguagesAndThemes) {
    EntityBrowserPage& p = page();
    forEachScreenLook([&](const ScreenLook& look) {
        // The first size gives the narrow layout, where an open pane covers the full 460 pixels;
        // the second gives the wide one.
        for (const QSize size : {QSize(460, 620), QSize(1280, 720)}) {
            for (const bool pane : {false, true}) {
                if (pane)
                    waitForTask(controller().selectRow(SqlValue(2)));
                else
                    waitForTask(controller().clearSelection());
                resizeWindow(size);
                spinFor(20);
                // Makes sure the pane really is in the state the name below claims before texts
                // are measured and the picture is saved.
                ASSERT_EQ(p.paneShown(), pane);
                const std::string what =
                    look.name() + "_browser_" + std::to_string(size.width()) + (pane ? "_record" : "");
                // Under the narrow window's record pane lies nothing to read.
                if (size.width() > 460 || !pane)
                    expectNothingCut(&m_window, what);
                else
                    expectNothingCut(p.detailPanel(), what);
                saveRender(&m_window, QString::fromStdString(what));
            }
        }
    });
}
