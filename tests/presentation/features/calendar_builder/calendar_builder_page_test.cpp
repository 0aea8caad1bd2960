/*
 * Drives the calendar builder page as a user would and compares the widgets, the controller and
 * the stored rows afterwards. A test stores its calendars, shows the page, arms an answer for the
 * dialog to come and then clicks; the click helpers serve events until the deferred operation, its
 * dialog and any index build are over. The later tests make writes fail by triggers, by a cloud
 * link or by overlong names, and stretch an index build by holding the database's write lock from
 * a second connection.
 */
#include "calendar_builder_fixture.h"

#include "presentation/features/calendar_builder/calendar_details.h"
#include "presentation/features/calendar_builder/calendar_view_list.h"
#include "presentation/features/calendar_builder/layout_summary.h"
#include "application/calendar/calendar_event_repo.h"
#include "application/records/temporal_overlap_window.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"
#include "support/coro_wait.h"
#include "support/utf8_text.h"
#include "support/file_triggers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The answer helpers arm a handler for a dialog that does not exist yet, so they have to be called
// before the click or menu entry that opens it. The dialog then runs inside click() or
// triggerRowMenu(), and the handler has to close it.
class CalendarBuilderPageTest : public CalendarBuilderFixture {
public:
    // Types `text` into the name prompt and saves it (none: cancels).
    static void answerPrompt(std::optional<QString> text) {
        whenModal(t("calendarTextPrompt"), [text](QWidget* dialog) {
            if (!text) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            dialog->findChild<QLineEdit*>(t("calendarTextPromptField"))->setText(*text);
            QTest::mouseClick(dialog->findChild<QPushButton*>(t("acceptButton")), Qt::LeftButton);
        });
    }
    static void answerConfirm(bool yes) {
        whenModal(t("calendarDeleteDialog"), [yes](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(yes ? t("acceptButton") : t("cancelButton")),
                              Qt::LeftButton);
        });
    }
    // Accepts the dialog untouched, so what gets stored is what the dialog was filled with when it
    // opened.
    static void saveDialog(const char* name) {
        whenModal(t(name), [](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(t("acceptButton")), Qt::LeftButton);
        });
    }
    // Clicks and lets the deferred operation with its dialogs run.
    void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settleDialogs();
    }
    // Serves events for 30 rounds of 3 ms, about 0.1 seconds, without a condition, because some
    // callers expect that nothing happens. The final waits cover widgets due for deletion and the
    // index build a stored source starts.
    void settleDialogs() {
        for (int i = 0; i < 30; ++i) {
            QApplication::processEvents();
            QThread::msleep(3);
        }
        settle();
        settleIndexes();
    }
    // Triggers a menu entry ("rename", "delete", "edit") of a list row or a
    // source card.
    void triggerRowMenu(int row, const char* action) {
        auto* list = find<CalendarViewList>("calendarViewList");
        QWidget* rowWidget = list->itemWidget(list->item(row));
        triggerMenu(rowWidget->findChild<QToolButton*>(t("calendarViewMenu")), action);
    }
    // The cards are counted over the page from 0, in the order findChildren() meets them. A failed
    // ASSERT leaves just this helper, not the calling test, which then goes on to its own checks.
    void triggerSourceMenu(int card, const char* action) {
        const QList<QToolButton*> menus = m_page->findChildren<QToolButton*>(t("calendarSourceMenu"));
        ASSERT_GT(menus.size(), card);
        triggerMenu(menus[card], action);
    }
    // Finds the entry by its object name, not by its text, so the wording and the language do not
    // matter. The action is triggered directly and the menu is not opened.
    void triggerMenu(QToolButton* button, const char* action) {
        ASSERT_TRUE(button);
        QAction* entry = button->menu()->findChild<QAction*>(t(action));
        ASSERT_TRUE(entry) << action;
        entry->trigger();
        settleDialogs();
    }
    // An absent label and a hidden one both give an empty string.
    QString emptyText() {
        auto* label = m_page->findChild<QLabel*>(t("calendarBuilderEmpty"));
        return label && label->isVisible() ? label->text() : QString();
    }
    // The statements of the indexes over the start column of visits.
    QStringList startIndexes() {
        // The pattern looks for the column in quotes inside the stored CREATE INDEX statement.
        // SQLite keeps no statement for the indexes it makes itself for UNIQUE or PRIMARY KEY;
        // their sql is NULL, matches no pattern and drops out.
        QStringList sql;
        for (const SqlRow& row : m_exec->rawQuery(t("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                                    "tbl_name = 'visits' AND sql LIKE '%\"starts\"%'")))
            sql << row.at(0).toText();
        return sql;
    }
    // Lets a test prove that an index found later was built by the step in between. Indexes
    // without a statement are left out because SQLite refuses to drop the ones it made itself.
    // quote() turns the name into a literal that can be appended to the command.
    void dropVisitIndexes() {
        for (const SqlRow& row : m_exec->rawQuery(t("SELECT quote(name) FROM sqlite_master WHERE type = 'index' AND "
                                                    "tbl_name = 'visits' AND sql IS NOT NULL")))
            m_exec->rawUpdate(t("DROP INDEX ") + row.at(0).toText());
    }
    // A writer of its own that takes the write lock as soon as the page asks
    // for an index build, before the build starts: the build then waits for
    // release().
    struct LockHolder {
        std::shared_ptr<SqliteDb> db;
        bool held = false;
        // Does nothing when the lock is not held, so it may be called at any time. The transaction
        // wrote nothing; ROLLBACK merely gives the lock back and lets the waiting build go on.
        void release() {
            if (!held) return;
            db->connection()->execute(t("ROLLBACK;"));
            held = false;
        }
    };
    std::unique_ptr<LockHolder> holdLockAtNextBuild() {
        auto holder = std::make_unique<LockHolder>();
        holder->db = SqliteDb::openEncrypted(path(t("calendars.bq")));
        // The slot keeps a plain pointer to the holder, so the holder has to live as long as the
        // page may emit changed. Moving the unique_ptr out to the caller does not move the holder
        // itself. With m_page as the context object, the connection ends when the page is deleted.
        LockHolder* h = holder.get();
        QObject::connect(&controller(), &CalendarBuilderController::changed, m_page, [this, h] {
            if (h->held || !controller().buildingIndexes()) return;
            // A plain BEGIN would take no lock until the first write; IMMEDIATE takes the write
            // lock at once. Other connections can still read, so tests can look at the stored
            // sources and indexes while the build waits.
            h->db->connection()->execute(t("BEGIN IMMEDIATE;"));
            h->held = true;
        });
        return holder;
    }
    // Clicks without waiting for what the click starts.
    static void press(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Serves events until `done` holds, for work that ends on another
    // thread (opening a connection, building an index).
    static bool waitLong(const std::function<bool()>& done) {
        // Ends after 5000 rounds of at least 2 ms, about 10 seconds. The condition is asked once
        // more at the end and its answer returned, so the caller can tell success from a timeout.
        for (int i = 0; i < 5000 && !done(); ++i) {
            QApplication::processEvents();
            QThread::msleep(2);
        }
        return done();
    }
    // The text is put behind FROM as it is, so a caller may add a condition, as in "calendar_view
    // WHERE updated_at = 'old'". A result that is no integer gives -1.
    qint64 count(const char* table) {
        return m_exec->rawQuery(t("SELECT COUNT(*) FROM ") + t(table)).front().at(0).toInteger().value_or(-1);
    }
    // Every write of the page, each with a trigger that refuses it.
    struct WriteCase {
        const char* name;
        // The middle part of a CREATE TRIGGER statement: when it fires and on which table. The
        // test puts the trigger's name before it and the refusing body after it.
        const char* trigger;
        std::function<void(CalendarBuilderPageTest&)> act;
    };
    // The cases expect a shown page with two calendars, the first one selected, and a source in
    // each: "delete view" uses row 1, the source cases use card 0. The create case has to stay in
    // front, because the cloud test takes it with front() and looks for the name "New one".
    static const std::vector<WriteCase>& writeCases() {
        static const std::vector<WriteCase> cases = {
            {"create", "BEFORE INSERT ON calendar_view",
             [](CalendarBuilderPageTest& test) {
                 answerPrompt(t("New one"));
                 test.click(test.find<QPushButton>("calendarNewView"));
             }},
            {"rename", "BEFORE UPDATE ON calendar_view",
             [](CalendarBuilderPageTest& test) {
                 answerPrompt(t("Renamed"));
                 test.triggerRowMenu(0, "rename");
             }},
            {"delete view", "BEFORE DELETE ON calendar_view",
             [](CalendarBuilderPageTest& test) {
                 answerConfirm(true);
                 test.triggerRowMenu(1, "delete");
             }},
            {"layout", "BEFORE UPDATE ON calendar_view",
             [](CalendarBuilderPageTest& test) {
                 // Saving the layout unchanged still issues an UPDATE, which is what makes the
                 // trigger of this case fire.
                 saveDialog("calendarLayoutDialog");
                 test.click(test.find<QPushButton>("calendarConfigureLayout"));
             }},
            {"new source", "BEFORE INSERT ON calendar_source",
             [](CalendarBuilderPageTest& test) {
                 saveDialog("calendarSourceDialog");
                 test.click(test.find<QPushButton>("calendarAddSource"));
             }},
            {"edit source", "BEFORE UPDATE ON calendar_source",
             [](CalendarBuilderPageTest& test) {
                 saveDialog("calendarSourceDialog");
                 test.triggerSourceMenu(0, "edit");
             }},
            {"delete source", "BEFORE DELETE ON calendar_source",
             [](CalendarBuilderPageTest& test) { test.triggerSourceMenu(0, "delete"); }},
        };
        return cases;
    }
};

// 720 is the smallest wide width and 719 the largest narrow one, so the two cases stand on both
// sides of the limit. Panel and narrow bar exist in both forms and differ in visibility, so the
// list and the combo box can be checked either way.
TEST_F(CalendarBuilderPageTest, WithoutViewsBothLayoutsInviteTheFirstCalendar) {
    struct Case {
        int width;
        bool narrow;
    } cases[] = {{720, false}, {719, true}};
    for (const Case& c : cases) {
        CalendarBuilderPage& page = showPage(c.width);
        EXPECT_FALSE(controller().loading());
        EXPECT_EQ(page.isNarrow(), c.narrow) << c.width;
        EXPECT_EQ(find<QWidget>("calendarBuilderPanel")->isVisible(), !c.narrow) << c.width;
        EXPECT_EQ(find<QWidget>("calendarBuilderNarrowBar")->isVisible(), c.narrow) << c.width;
        EXPECT_EQ(emptyText(), t("Create the first calendar.")) << c.width;
        EXPECT_EQ(find<CalendarViewList>("calendarViewList")->count(), 0);
        auto* combo = find<QComboBox>("calendarViewCombo");
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(combo->placeholderText(), t("Calendars"));
        EXPECT_EQ(combo->currentText(), QString());
    }
}

TEST_F(CalendarBuilderPageTest, NoDatabaseShowsOnlyTheMessage) {
    // The session has to go before showPage(), so that the page's first load already finds no
    // database.
    m_sessions.set(nullptr);
    showPage();
    auto* error = find<QLabel>("calendarBuilderError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), t("Database is not open."));
    EXPECT_FALSE(find<QWidget>("calendarBuilderPanel")->isVisible());
}

TEST_F(CalendarBuilderPageTest, ALoadFailureShowsItsText) {
    CalendarRepo calendars = repo();
    calendars.createCalendarView(t("Rooms"));
    // SQLite lets a text that is no number stand in a number column. The load then fails on this
    // value, and the message has to name the column so that a user can find it.
    m_exec->rawUpdate(t("UPDATE calendar_view SET slot_minutes = 'many'"));
    showPage();
    auto* error = find<QLabel>("calendarBuilderError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(t("slot_minutes"))) << qPrintable(error->text());
}

TEST_F(CalendarBuilderPageTest, ACreatedViewIsSelectedWhereverItSorts) {
    CalendarRepo calendars = repo();
    calendars.createCalendarView(t("beta"));
    calendars.createCalendarView(t("Delta"));
    showPage();
    // Names are trimmed and sorted without regard to case. From beta, Delta the list grows to
    // alpha, beta, Delta (row 0), then alpha, beta, charlie, Delta (row 2), then zulu comes last
    // (row 4). Sorting by bytes would put Delta before alpha.
    struct Case {
        const char* typed;
        const char* stored;
        int row;
    } cases[] = {{"  alpha  ", "alpha", 0}, {"charlie", "charlie", 2}, {"zulu", "zulu", 4}};
    for (const Case& c : cases) {
        answerPrompt(t(c.typed));
        click(find<QPushButton>("calendarNewView"));
        EXPECT_EQ(selectedName(), t(c.stored)) << c.typed;
        EXPECT_EQ(viewNames().indexOf(t(c.stored)), c.row) << c.typed;
        auto* list = find<CalendarViewList>("calendarViewList");
        EXPECT_EQ(list->currentRow(), c.row);
        EXPECT_TRUE(list->item(c.row)->isSelected());
        EXPECT_EQ(find<QLabel>("calendarDetailsName")->text(), t(c.stored));
    }
    auto* list = find<CalendarViewList>("calendarViewList");
    EXPECT_EQ(list->itemWidget(list->item(4))->findChild<QLabel*>(t("calendarViewSummary"))->text(),
              t("0 sources, 30 min step"));
    EXPECT_TRUE(find<QLabel>("calendarNoSources")->isVisible());
    // Blank, erased or cancelled: nothing is created.
    for (std::optional<QString> typed :
         {std::optional<QString>(t("   ")), std::optional<QString>(QString()), std::optional<QString>()}) {
        // All three answers leave the five calendars from above, and zulu, the last one created,
        // stays selected.
        answerPrompt(typed);
        click(find<QPushButton>("calendarNewView"));
        EXPECT_EQ(count("calendar_view"), 5);
        EXPECT_EQ(selectedName(), t("zulu"));
    }
}

TEST_F(CalendarBuilderPageTest, DeletingAnyViewSelectsTheFirstAndTheLastLeavesNothing) {
    CalendarRepo calendars = repo();
    for (const char* name : {"a", "B", "c"}) calendars.createCalendarView(t(name));
    showPage();
    auto* list = find<CalendarViewList>("calendarViewList");
    list->setCurrentRow(1);
    EXPECT_EQ(selectedName(), t("B"));

    // A declined deletion of c changes neither the list nor the selection.
    answerConfirm(false);
    triggerRowMenu(2, "delete");
    EXPECT_EQ(viewNames(), (QStringList{t("a"), t("B"), t("c")}));
    EXPECT_EQ(selectedName(), t("B"));

    // Not the selected one, then the selected one.
    for (const auto& [row, left, selected] :
         {std::tuple{2, QStringList{t("a"), t("B")}, t("a")}, std::tuple{0, QStringList{t("B")}, t("B")}}) {
        whenModal(t("calendarDeleteDialog"), [](QWidget* dialog) {
            EXPECT_TRUE(dialog->findChild<QLabel*>(t("calendarDeleteText"))->text().endsWith(t("\" will be deleted.")));
            QTest::mouseClick(dialog->findChild<QPushButton*>(t("acceptButton")), Qt::LeftButton);
        });
        // With a, B, c and B selected, deleting row 2 leaves a, B and moves the selection to a,
        // although B still exists. Deleting row 0, the selected a, then leaves B alone and selects
        // it.
        triggerRowMenu(row, "delete");
        EXPECT_EQ(viewNames(), left);
        EXPECT_EQ(selectedName(), selected);
    }
    // The keyboard's Delete on the current row asks too.
    answerConfirm(true);
    list = find<CalendarViewList>("calendarViewList");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    settleDialogs();
    EXPECT_TRUE(viewNames().isEmpty());
    EXPECT_EQ(selectedName(), std::nullopt);
    EXPECT_EQ(emptyText(), t("Create the first calendar."));
}

TEST_F(CalendarBuilderPageTest, RenamingKeepsTheSelection) {
    CalendarRepo calendars = repo();
    calendars.createCalendarView(t("alpha"));
    calendars.createCalendarView(t("beta"));
    showPage();
    EXPECT_EQ(selectedName(), t("alpha"));
    // The name is stored trimmed and sorts behind beta, so the view moves from row 0 to row 1. The
    // selection has to follow the view and not the row.
    answerPrompt(t(" zeta "));
    triggerRowMenu(0, "rename");
    EXPECT_EQ(viewNames(), (QStringList{t("beta"), t("zeta")}));
    EXPECT_EQ(selectedName(), t("zeta"));
    EXPECT_EQ(find<CalendarViewList>("calendarViewList")->currentRow(), 1);
    // The same name is written again; a blank one renames nothing.
    m_exec->rawUpdate(t("UPDATE calendar_view SET updated_at = 'old'"));
    answerPrompt(t("zeta"));
    triggerRowMenu(1, "rename");
    EXPECT_EQ(count("calendar_view WHERE updated_at = 'old'"), 1);
    answerPrompt(t("  "));
    triggerRowMenu(1, "rename");
    EXPECT_EQ(viewNames(), (QStringList{t("beta"), t("zeta")}));
    EXPECT_EQ(selectedName(), t("zeta"));
}

TEST_F(CalendarBuilderPageTest, DetailsShowTheLayoutAndTheSources) {
    CalendarRepo calendars = repo();
    const qint64 plain = calendars.createCalendarView(t("a plain"));
    const qint64 shift = calendars.createCalendarView(t("b shift"));
    // The list is sorted by name, so index 1 is "b shift". Its end of day is left as created,
    // which is why the summary below shows 07:00 - 18:00 although only the start is set.
    CalendarViewMeta shiftView = calendars.listCalendarViews().at(1);
    shiftView.defaultMode = CalendarMode::Shift;
    shiftView.workdayStartTime = t("07:00");
    shiftView.slotMinutes = 20;
    shiftView.settingsJson = t(R"({"week_layout":"compact_cards","month_layout":"compact_heatmap",)"
                               R"("year_layout":"activity_map","week_start":"sunday"})");
    calendars.updateCalendarView(shiftView);
    CalendarSourceMeta full = source();
    full.endField = t("ends");
    full.durationField = t("minutes");
    full.statusField = t("done");
    addSource(shift, source());
    addSource(shift, full);
    addSource(shift, source(t("gone_table")));
    showPage();

    struct Case {
        qint64 view;
        QStringList summary;
    } cases[] = {
        {plain,
         {t("Week"), t("Days as columns, time downward"), t("Auto by region"), t("Month grid"), t("12 month cards"),
          t("30 min"), t("09:00 - 18:00")}},
        {shift,
         {t("Shift"), t("Compact day cards"), t("Sunday"), t("Compact heatmap"), t("Activity map"), t("20 min"),
          t("07:00 - 18:00")}},
    };
    for (const Case& c : cases) {
        controller().selectView(c.view);
        settle();
        auto* summary = find<LayoutSummary>("calendarLayoutSummary");
        QStringList values;
        // The seven values are, in order, the default mode, the week layout, the first day of the
        // week, the month layout, the year layout, the step and the working day.
        for (int i = 0; i < 7; ++i) values << summary->value(i);
        EXPECT_EQ(values, c.summary);
    }
    QStringList titles;
    QStringList summaries;
    for (QLabel* label : m_page->findChildren<QLabel*>(t("calendarSourceTitle"))) titles << label->text();
    for (QLabel* label : m_page->findChildren<QLabel*>(t("calendarSourceSummary"))) summaries << label->text();
    EXPECT_EQ(titles, (QStringList{t("Visits"), t("Visits"), t("gone_table")}));
    // Fields the source does not name are left out of its summary: the first source has a start
    // and nothing else.
    EXPECT_EQ(summaries.value(0), t("Start: starts"));
    EXPECT_EQ(summaries.value(1), t("Start: starts, end: ends, duration: minutes, success: done"));
    EXPECT_FALSE(m_page->findChild<QLabel*>(t("calendarNoSources")));
    auto* list = find<CalendarViewList>("calendarViewList");
    EXPECT_EQ(list->itemWidget(list->item(1))->findChild<QLabel*>(t("calendarViewSummary"))->text(),
              t("3 sources, 20 min step"));

    // Delete in a source's menu removes it at once.
    triggerSourceMenu(0, "delete");
    EXPECT_EQ(count("calendar_source"), 2);
    EXPECT_EQ(m_page->findChildren<QLabel*>(t("calendarSourceTitle")).size(), 2);
    EXPECT_EQ(selectedName(), t("b shift"));
}

TEST_F(CalendarBuilderPageTest, RecordsAndEditDoNothingWithoutTables) {
    CalendarRepo calendars = repo();
    addSource(calendars.createCalendarView(t("Rooms")), source());
    // Removes the description of the tables, not the table visits itself. The stored calendar and
    // its source stay, so the page still has a card whose menu can be used.
    m_exec->rawUpdate(t("DELETE FROM meta_field; DELETE FROM meta_entity;"));
    showPage();
    ASSERT_TRUE(controller().registry().isEmpty());
    int dialogs = 0;
    QTimer watcher;
    // Looks for a modal dialog every 2 ms, counts it and closes it. Without this an unexpected
    // dialog would wait for an answer and block the test instead of failing it.
    QObject::connect(&watcher, &QTimer::timeout, [&dialogs] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    watcher.start(2);
    click(find<QPushButton>("calendarAddSource"));
    triggerSourceMenu(0, "edit");
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(shownSnackBar(), QString());
}

TEST_F(CalendarBuilderPageTest, ASourceOfAVanishedTableIsNotOpened) {
    CalendarRepo calendars = repo();
    CalendarSourceMeta orphan = source(t("gone_table"));
    // The filter is there to be lost: comparing the full rows before and after shows that the
    // refused edit did not rewrite the source or clear any of its columns.
    orphan.filterJson = t(R"({"field":"x","op":"equals","value":"1"})");
    addSource(calendars.createCalendarView(t("Rooms")), orphan);
    const SqlRows before = m_exec->rawQuery(t("SELECT * FROM calendar_source"));
    showPage();
    triggerSourceMenu(0, "edit");
    EXPECT_EQ(shownSnackBar(), t("The table of this source no longer exists."));
    EXPECT_TRUE(loggedText().contains(t("The table of this source no longer exists.")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m_exec->rawQuery(t("SELECT * FROM calendar_source")), before);
}

TEST_F(CalendarBuilderPageTest, SavingANewSourceStoresItsDefaultsAndTheStartIndex) {
    CalendarRepo calendars = repo();
    const qint64 view = calendars.createCalendarView(t("Rooms"));
    CalendarSourceMeta first = source();
    // visits has no field room, and the dialog is not asked to change it. The value has to come
    // through the edit further down unchanged.
    first.resourceField = t("room");
    addSource(view, first);
    showPage();
    EXPECT_FALSE(startIndexes().isEmpty()) << "the page's first load ensures the stored source's index";
    // The first load has already built the index for the stored source. Dropping it makes sure
    // that the index found after saving comes from the save.
    dropVisitIndexes();
    ASSERT_TRUE(startIndexes().isEmpty());
    saveDialog("calendarSourceDialog");
    click(find<QPushButton>("calendarAddSource"));
    const QList<CalendarSourceMeta> sources = calendars.listCalendarSources(view);
    ASSERT_EQ(sources.size(), 2);
    const CalendarSourceMeta& added = sources[1];
    EXPECT_EQ(added.entityKey, t("visits"));
    EXPECT_EQ(added.startField, t("starts"));
    EXPECT_EQ(added.allDayField, t("__source_timed__"));
    // The key field "id" is the first title field.
    EXPECT_EQ(added.titleTemplate, t("{{id}}"));
    EXPECT_EQ(added.filterJson, std::nullopt);
    // The stored source holds place 0, so the added one gets 1.
    EXPECT_EQ(added.sortOrder, 1);
    EXPECT_EQ(added.resourceField, std::nullopt);
    EXPECT_EQ(added.cardJson, t(R"({"title_fields":["id"],"subtitle_fields":[],"compact_fields":["id"],)"
                                R"("badge_fields":[],"label_fields":[]})"));
    EXPECT_FALSE(startIndexes().isEmpty()) << "saving the source builds the index of its start column";
    // Editing keeps the resource field and the place.
    whenModal(t("calendarSourceDialog"), [](QWidget* dialog) {
        // Switches the source from timed to all-day. The changed marker in allDayField proves that
        // the edit was stored, while id, resource field and place show that it hit the same row.
        QTest::mouseClick(dialog->findChild<QPushButton*>(t("sourceStandAlone")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(t("acceptButton")), Qt::LeftButton);
    });
    triggerSourceMenu(0, "edit");
    const QList<CalendarSourceMeta> edited = calendars.listCalendarSources(view);
    ASSERT_EQ(edited.size(), 2);
    EXPECT_EQ(edited[0].id, sources[0].id);
    EXPECT_EQ(edited[0].resourceField, t("room"));
    EXPECT_EQ(edited[0].sortOrder, 0);
    EXPECT_EQ(edited[0].allDayField, t("__source_all_day__"));
}

TEST_F(CalendarBuilderPageTest, LayoutDialogKeepsATypedTimeThatIsNoTime) {
    CalendarRepo calendars = repo();
    const qint64 view = calendars.createCalendarView(t("Rooms"));
    showPage();
    bool stayedOpen = false;
    QString error;
    // The handler runs inside click() below, so the locals it captures by reference are still
    // alive. It tries a wrong time first and then goes on in the same dialog, which works only
    // because the refused save left it open.
    whenModal(t("calendarLayoutDialog"), [&](QWidget* dialog) {
        auto* start = dialog->findChild<QLineEdit*>(t("layoutStart"));
        auto* end = dialog->findChild<QLineEdit*>(t("layoutEnd"));
        start->selectAll();
        // A dot is no separator here, so 9.30 is refused and the message appears at the start
        // field. Further down 17:5 has the right form and is stored as 17:05.
        QTest::keyClicks(start, t("9.30"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(t("acceptButton")), Qt::LeftButton);
        stayedOpen = dialog->isVisible();
        auto* label = dialog->findChild<QLabel*>(t("layoutStartError"));
        error = label->isVisible() ? label->text() : QString();
        // An emptied start clears the time; a typed end is normalised.
        start->selectAll();
        QTest::keyClick(start, Qt::Key_Backspace);
        end->selectAll();
        QTest::keyClicks(end, t("17:5"));
        QTest::keyClick(end, Qt::Key_Return);
    });
    click(find<QPushButton>("calendarConfigureLayout"));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(error, t("Enter a time as HH:MM"));
    const CalendarViewMeta stored = calendars.listCalendarViews().front();
    EXPECT_EQ(stored.id, view);
    EXPECT_EQ(stored.workdayStartTime, std::nullopt);
    EXPECT_EQ(stored.workdayEndTime, t("17:05"));
    EXPECT_EQ(stored.settingsJson,
              t(R"({"day_layout":"timeline","week_layout":"time_columns",)"
                R"("month_layout":"month_grid","year_layout":"month_cards","week_start":"auto"})"));
    // The start was cleared and is stored as none; the summary shows 09:00 in its place, next to
    // the typed end.
    EXPECT_EQ(find<LayoutSummary>("calendarLayoutSummary")->value(6), t("09:00 - 17:05"));
    // Escape writes nothing.
    m_exec->rawUpdate(t("UPDATE calendar_view SET updated_at = 'old'"));
    // The calendar was marked before the dialog opened; as the mark is still there, Escape caused
    // no UPDATE.
    whenModal(t("calendarLayoutDialog"), [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    click(find<QPushButton>("calendarConfigureLayout"));
    EXPECT_EQ(count("calendar_view WHERE updated_at = 'old'"), 1);
}

// Every write the page offers, refused by a trigger: the page says so in a
// logged snack bar and stays as it was; nothing is stored.
TEST_F(CalendarBuilderPageTest, AFailedWriteIsReportedAndChangesNothing) {
    CalendarRepo calendars = repo();
    const qint64 first = calendars.createCalendarView(t("First"));
    const qint64 second = calendars.createCalendarView(t("Second"));
    addSource(first, source());
    addSource(second, source());
    // Full copies of both tables, ordered by id, so that any changed column or extra row is
    // noticed after each case.
    const SqlRows viewsBefore = m_exec->rawQuery(t("SELECT * FROM calendar_view ORDER BY id"));
    const SqlRows sourcesBefore = m_exec->rawQuery(t("SELECT * FROM calendar_source ORDER BY id"));
    for (const WriteCase& c : writeCases()) {
        // The trigger is made on the connection the page writes through. RAISE(ABORT) undoes the
        // refused statement and hands its text back as the error, which is how "refused by the
        // test" gets into the snack bar.
        letFileTriggersRun(*m_exec->connection());
        m_exec->rawUpdate(t("CREATE TRIGGER refuse ") + t(c.trigger) +
                          t(" BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
        // A new page with a new messenger for each case, so no snack bar of the case before can
        // satisfy the checks.
        showPage();
        ASSERT_EQ(selectedName(), t("First")) << c.name;
        const QStringList shownNames = viewNames();
        c.act(*this);
        EXPECT_TRUE(shownSnackBar().startsWith(t("Calendar change failed: refused by the test")))
            << c.name << " " << qPrintable(shownSnackBar());
        EXPECT_TRUE(loggedText().contains(t(" Calendar change failed: refused by the test"))) << c.name;
        EXPECT_EQ(viewNames(), shownNames) << c.name;
        EXPECT_EQ(selectedName(), t("First")) << c.name;
        EXPECT_FALSE(controller().loading()) << c.name;
        EXPECT_FALSE(controller().error()) << c.name;
        EXPECT_EQ(m_exec->rawQuery(t("SELECT * FROM calendar_view ORDER BY id")), viewsBefore) << c.name;
        EXPECT_EQ(m_exec->rawQuery(t("SELECT * FROM calendar_source ORDER BY id")), sourcesBefore) << c.name;
        // Trigger and log file are removed before the next case: a leftover trigger would take the
        // name refuse and refuse other writes, and an old log line would make the next
        // loggedText() check pass by itself.
        m_exec->rawUpdate(t("DROP TRIGGER refuse"));
        QFile::remove(m_log->filePath());
    }
}

// A database linked to a cloud database keeps its calendars as the cloud
// has them until the builder's cloud edit mode holds the cloud database:
// every write of the page is refused with the reason and leaves the file as
// it was; once the mode holds it, the same change is kept.
TEST_F(CalendarBuilderPageTest, OutsideCloudEditModeALinkedDatabaseKeepsItsCalendars) {
    CalendarRepo calendars = repo();
    const qint64 first = calendars.createCalendarView(t("First"));
    const qint64 second = calendars.createCalendarView(t("Second"));
    addSource(first, source());
    addSource(second, source());
    // This row marks the file as linked to the cloud database "shared". The key may already be
    // present, so the statement inserts or overwrites it.
    m_exec->rawUpdate(t("INSERT INTO app_meta (key, value) VALUES ('cloud_db_name', 'shared') "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    const SqlRows viewsBefore = m_exec->rawQuery(t("SELECT * FROM calendar_view ORDER BY id"));
    const SqlRows sourcesBefore = m_exec->rawQuery(t("SELECT * FROM calendar_source ORDER BY id"));
    const QString refused = t("Calendar change failed: ") + CloudStructureEditPolicy::refusalText(t("shared"));
    for (const WriteCase& c : writeCases()) {
        showPage();
        ASSERT_EQ(selectedName(), t("First")) << c.name;
        const QStringList shownNames = viewNames();
        c.act(*this);
        EXPECT_EQ(shownSnackBar(), refused) << c.name;
        EXPECT_EQ(viewNames(), shownNames) << c.name;
        EXPECT_EQ(m_exec->rawQuery(t("SELECT * FROM calendar_view ORDER BY id")), viewsBefore) << c.name;
        EXPECT_EQ(m_exec->rawQuery(t("SELECT * FROM calendar_source ORDER BY id")), sourcesBefore) << c.name;
    }
    // The hold is given for a name, and it has to be the one stored under cloud_db_name. One case
    // is enough here: creating a calendar turns the two views into three.
    m_sessions.structureEdits().setMaintenanceHeld(t("shared"), true);
    showPage();
    writeCases().front().act(*this);
    EXPECT_TRUE(viewNames().contains(t("New one"))) << qPrintable(shownSnackBar());
    EXPECT_EQ(count("calendar_view"), 3);
}

// The source is stored at once; its index is built on another connection
// while the page shows its progress indicator and the UI thread goes on
// serving events. Here the build has to wait for a writer holding the lock,
// which makes it last as long as the test needs.
TEST_F(CalendarBuilderPageTest, TheStartIndexIsBuiltWhileThePageStaysResponsive) {
    CalendarRepo calendars = repo();
    const qint64 view = calendars.createCalendarView(t("Rooms"));
    showPage();
    ASSERT_FALSE(controller().loading());
    // Has to come after showPage(), because it connects to the controller of the page now shown
    // and must not catch the first load.
    const std::unique_ptr<LockHolder> lock = holdLockAtNextBuild();
    saveDialog("calendarSourceDialog");
    // press() and not click(): click() waits for index builds to end, and this one cannot end
    // before the lock is released.
    press(find<QPushButton>("calendarAddSource"));
    ASSERT_TRUE(waitLong([&] { return lock->held; })) << "no index build was asked for";
    EXPECT_EQ(calendars.listCalendarSources(view).size(), 1) << "the source is stored before its index";
    EXPECT_TRUE(controller().loading());
    EXPECT_TRUE(find<QWidget>("calendarBuilderLoading")->isVisible());

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    // Twenty ticks of 5 ms take about 0.1 seconds of served events. The build is still running
    // after them and no index exists, so the page was responsive during the build and not after
    // it.
    EXPECT_TRUE(waitLong([&] { return ticks >= 20; })) << "the UI thread stopped serving its events";
    EXPECT_TRUE(controller().buildingIndexes());
    EXPECT_TRUE(startIndexes().isEmpty());

    // The waiting build can now take the write lock. The empty snack bar at the end shows that the
    // wait was not reported as a failure.
    lock->release();
    settleIndexes();
    EXPECT_FALSE(controller().loading());
    EXPECT_FALSE(startIndexes().isEmpty());
    EXPECT_TRUE(find<QWidget>("calendarBuilderPanel")->isVisible());
    ASSERT_EQ(controller().selectedView()->sources.size(), 1);
    EXPECT_EQ(shownSnackBar(), QString());
}

// An index that cannot be built (a table holds the name the index needs)
// is reported in a logged snack bar; the calendar stays as stored and the
// page usable.
TEST_F(CalendarBuilderPageTest, AnIndexThatCannotBeBuiltIsReported) {
    CalendarRepo calendars = repo();
    addSource(calendars.createCalendarView(t("Rooms")), source());
    // Works out the index name from the same registry entry and the same source fields as stored
    // above. Tables and indexes share one set of names in SQLite, so a table of this name makes
    // the creation of the index fail.
    const QString taken =
        CalendarEventRepo::windowOf(MetaRepo(*m_exec).loadRegistry()[t("visits")], source()).rangeIndexName();
    m_exec->rawUpdate(t("CREATE TABLE ") + quoteIdentifier(taken) + t(" (x)"));
    showPage();
    const QString prefix = t("The calendar's index could not be built: ");
    EXPECT_TRUE(shownSnackBar().startsWith(prefix)) << qPrintable(shownSnackBar());
    EXPECT_TRUE(shownSnackBar().contains(t("already"))) << qPrintable(shownSnackBar());
    EXPECT_TRUE(loggedText().contains(prefix));
    EXPECT_FALSE(controller().loading());
    EXPECT_FALSE(controller().error());
    EXPECT_TRUE(find<QWidget>("calendarBuilderPanel")->isVisible());
    // The failed build leaves the calendar and its source in place; just the index is missing.
    EXPECT_EQ(viewNames(), QStringList{t("Rooms")});
    EXPECT_EQ(count("calendar_source"), 1);
}

// Leaving the page while its build runs lets the build end on its own;
// closing the database ends the build at once, without a message.
TEST_F(CalendarBuilderPageTest, LeavingThePageOrClosingTheDatabaseDuringABuildIsSafe) {
    CalendarRepo calendars = repo();
    const qint64 view = calendars.createCalendarView(t("Rooms"));
    showPage();
    {
        const std::unique_ptr<LockHolder> lock = holdLockAtNextBuild();
        saveDialog("calendarSourceDialog");
        press(find<QPushButton>("calendarAddSource"));
        ASSERT_TRUE(waitLong([&] { return lock->held; }));
        // Deletes the page while its build waits for the lock. The slot that takes the lock goes
        // with the page, and clearing m_page keeps the helpers from reaching for a deleted page.
        m_window.reset();
        m_page = nullptr;
        settle();
        lock->release();
        EXPECT_TRUE(waitLong([&] { return !startIndexes().isEmpty(); })) << "the build ends after the page has gone";
        // The first holder's connection is closed before the second half opens one of its own.
        lock->db->dispose();
    }

    dropVisitIndexes();
    showPage();
    ASSERT_FALSE(startIndexes().isEmpty()) << "the first load builds the indexes again";
    // The new page's first load has built the index again. Without this second drop the check at
    // the end would find that index and could not tell whether the ended build had left one.
    dropVisitIndexes();
    const std::unique_ptr<LockHolder> lock = holdLockAtNextBuild();
    saveDialog("calendarSourceDialog");
    const QList<QToolButton*> menus = m_page->findChildren<QToolButton*>(t("calendarSourceMenu"));
    ASSERT_EQ(menus.size(), 1);
    // Triggered directly, since triggerSourceMenu() would wait for the build to end while the lock
    // is still held.
    menus[0]->menu()->findChild<QAction*>(t("edit"))->trigger();
    ASSERT_TRUE(waitLong([&] { return lock->held; }));
    EXPECT_TRUE(controller().buildingIndexes());
    waitForTask(m_sessions.value()->close());
    m_sessions.set(nullptr);
    // The lock is still held here, so the build cannot have finished its work: that the wait ends
    // shows that closing the database ended it.
    settleIndexes();
    EXPECT_FALSE(controller().loading());
    EXPECT_EQ(shownSnackBar(), QString());
    lock->release();
    // The page's database is closed, so the file is read through the holder's connection. The
    // edited source is still stored, and no index was left behind.
    Sqlite3Executor check(*lock->db);
    EXPECT_TRUE(check.rawQuery(t("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'visits' "
                                 "AND sql IS NOT NULL"))
                    .empty());
    EXPECT_EQ(CalendarRepo(check).listCalendarSources(view).size(), 1);
    lock->db->dispose();
}

}  // namespace

// A view's name past its bound, as a file from outside may hold it, is
// refused by name when the page loads: the page settles at once and shows a
// short message in its own width. At the bound the view is listed.
TEST_F(CalendarBuilderPageTest, AViewNamePastItsBoundIsRefusedByNameAndThePageSettles) {
    CalendarRepo calendars = repo();
    const qint64 id = calendars.createCalendarView(t("Rooms"));
    // Written straight into the table, because the rename test below shows that the page itself
    // refuses such a name. Four million characters would also make a layout that tried to show
    // them very slow or very wide.
    m_exec->rawUpdate(t("UPDATE calendar_view SET name = ? WHERE id = ?"), {QString(4'000'000, QLatin1Char('x')), id});
    CalendarBuilderPage& page = showPage();
    EXPECT_FALSE(controller().loading());
    auto* error = find<QLabel>("calendarBuilderError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().contains(t("calendar_view.name"))) << qPrintable(error->text().left(300));
    // The message names the column and must not repeat the stored value. The limits on its length,
    // its height and the page's minimum width would all break if the name were part of it.
    EXPECT_LE(error->text().size(), 300);
    EXPECT_LE(error->heightForWidth(1000), 200);
    EXPECT_LE(page.minimumSizeHint().width(), 1000);

    // Exactly kNameChars characters are still accepted, so the bound itself belongs to the allowed
    // range.
    const QString atBound(StoredTextBound::kNameChars, QLatin1Char('y'));
    m_exec->rawUpdate(t("UPDATE calendar_view SET name = ? WHERE id = ?"), {atBound, id});
    CalendarBuilderPage& again = showPage();
    EXPECT_FALSE(find<QLabel>("calendarBuilderError")->isVisible());
    EXPECT_EQ(viewNames(), QStringList{atBound});
    EXPECT_LE(again.minimumSizeHint().width(), 1000);
}

// A name typed past the bound its readers keep is refused before anything
// is written, with a message that says so; the view keeps its name.
TEST_F(CalendarBuilderPageTest, RenamingPastTheNamesBoundIsRefusedAndKeepsTheName) {
    CalendarRepo calendars = repo();
    calendars.createCalendarView(t("alpha"));
    showPage();
    // One character past the bound is the shortest name that has to be refused.
    answerPrompt(QString(StoredTextBound::kNameChars + 1, QLatin1Char('z')));
    triggerRowMenu(0, "rename");
    EXPECT_TRUE(shownSnackBar().startsWith(t("Calendar change failed: The text for calendar_view.name is longer")))
        << qPrintable(shownSnackBar().left(300));
    EXPECT_TRUE(shownSnackBar().contains(t("nothing was saved")));
    // The refused name must not be quoted in the snack bar, which stays within 300 characters
    // however long the typed text was.
    EXPECT_LE(shownSnackBar().size(), 300);
    EXPECT_EQ(viewNames(), QStringList{t("alpha")});
    EXPECT_EQ(count("calendar_view WHERE name = 'alpha'"), 1);
}
