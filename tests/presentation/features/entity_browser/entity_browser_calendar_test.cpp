/*
 * Exercises the page's calendar mode from the toggle through to the stored record: layout,
 * dialogs, creation, selection, editing and reloads. Page tests mostly store their views or visits
 * first, make the page, switch the mode, wait, and then call the calendar view's callbacks in
 * place of a user's click. Results show up at different moments in the database, in the
 * controller's published states and in the widgets, which is why so many checks spin until they
 * hold. Tests that run several cases on one page must leave it as the next case expects it.
 */
#include "entity_browser_calendar_fixture.h"
#include "presentation/features/calendar/calendar_toolbar.h"
#include "support/screen_look.h"

#include <QLineEdit>
#include <QTranslator>

namespace {

// The key of the table list's row drawn as active (bold), or empty.
QString calendarTestActiveRow(TableSidebar* sidebar) {
    // The bold font is the sign of the active row, and the item's user data carries the table key;
    // the first bold row wins.
    for (int row = 0; row < sidebar->list()->count(); ++row) {
        QListWidgetItem* item = sidebar->list()->item(row);
        if (item->font().bold()) return item->data(Qt::UserRole).toString();
    }
    return {};
}

// Matches the id and the start together, so an event that was moved counts only at its new time.
// It is false while nothing is loaded, which lets callers spin on it.
bool calendarTestHasEvent(CalendarReadonlyView* view, qint64 id, const QString& start) {
    const auto& data = view->controller().data();
    if (!data) return false;
    for (const CalendarEventProjection& event : data->read.events)
        if (event.recordId.toInteger() == id && formatStorageDateTime(event.start) == start) return true;
    return false;
}

// Takes one page through three window sizes, into the calendar and back in each, so a part left
// behind by one size shows up in the next. The sizes cover the wide, the dense and the narrow
// form.
TEST_F(EntityBrowserCalendarTest, SwitchingToTheCalendarReplacesTheTablePartsAndSwitchingBackRestoresThem) {
    struct Case {
        const char* what;
        QSize window;
        bool narrow;
        int gapBelowToggle;
    };
    const Case cases[] = {
        {"wide", {1200, 800}, false, 8},
        {"wide and dense", {1024, 560}, false, 4},
        {"narrow", {600, 900}, true, 0},
    };
    storeVisitView(QStringLiteral("Visits"));
    page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resizeWindow(c.window);
        // Checked before anything else, because the expectations below divide on this form.
        ASSERT_EQ(page().isNarrow(), c.narrow);
        EXPECT_EQ(page().centerToggle(), page().presetBar()->leading());
        EXPECT_EQ(page().centerToggle()->isNarrowForm(), c.narrow);
        clickToggle(CenterViewMode::calendar);
        ASSERT_EQ(page().centerMode(), CenterViewMode::calendar);
        EXPECT_EQ(page().calendarEntityKey(), QStringLiteral("item"));
        // The table list is gone altogether in calendar mode, whereas the top bar, the preset
        // bar's slot and the grid stay in being and are only hidden.
        EXPECT_EQ(page().sidebar(), nullptr);
        EXPECT_FALSE(page().topBar()->isVisible());
        EXPECT_FALSE(page().presetBarSlot()->isVisible());
        EXPECT_FALSE(page().grid()->isVisible());
        ASSERT_TRUE(page().calendarPane());
        EXPECT_TRUE(page().calendarPane()->widget()->isVisible());
        // Asked for again after the switch, since the toggle now sits outside the preset bar.
        CenterViewToggle* toggle = page().centerToggle();
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isVisible());
        EXPECT_EQ(toggle->mode(), CenterViewMode::calendar);
        EXPECT_EQ(toggle->isNarrowForm(), c.narrow);
        // Exactly one of the two places for the toggle is visible: the header when narrow, a row
        // of its own when wide.
        EXPECT_EQ(page().narrowHeader()->isVisible(), c.narrow);
        EXPECT_EQ(page().calendarToggleRow()->isVisible(), !c.narrow);
        if (c.narrow) {
            // In the header row, after the title.
            EXPECT_TRUE(page().narrowHeader()->isAncestorOf(toggle));
            // Measured in the header's coordinates, with at least 8 pixels between the title's
            // right edge and the toggle.
            EXPECT_GE(toggle->mapTo(page().narrowHeader(), QPoint(0, 0)).x(),
                      page().narrowTitle()->geometry().right() + 8);
        } else {
            // Alone on its row at the left, the gap below by density.
            EXPECT_TRUE(page().calendarToggleRow()->isAncestorOf(toggle));
            // The gap is 8 in the 1200 by 800 window and 4 in the dense 1024 by 560 one; the 0 of
            // the narrow case is not compared.
            EXPECT_EQ(page().calendarToggleRow()->layout()->contentsMargins().bottom(), c.gapBelowToggle);
            EXPECT_LE(toggle->mapTo(page().calendarToggleRow(), QPoint(0, 0)).x(), 8);
        }
        clickToggle(CenterViewMode::grid);
        ASSERT_EQ(page().centerMode(), CenterViewMode::grid);
        EXPECT_EQ(page().calendarEntityKey(), std::nullopt);
        // The table list comes back in the wide form alone; the narrow form has none in either
        // mode.
        EXPECT_EQ(page().sidebar() != nullptr, !c.narrow);
        EXPECT_TRUE(page().topBar()->isVisible());
        EXPECT_TRUE(page().presetBarSlot()->isVisible());
        EXPECT_TRUE(page().grid()->isVisible());
        EXPECT_FALSE(page().calendarPane()->widget()->isVisible());
        EXPECT_FALSE(page().calendarToggleRow()->isVisible());
        EXPECT_EQ(page().centerToggle(), page().presetBar()->leading());
        EXPECT_TRUE(page().centerToggle()->isVisible());
    }
}

// Uses a toggle outside any page, so that form, mode and language can be set directly. The
// selected segment is checked in every form, but the extra check mark is drawn only in the wide
// one, where there is text beside the icon.
TEST_F(EntityBrowserCalendarTest, TheToggleReadsInBothLanguagesAndMarksTheModeByItsForm) {
    CenterViewToggle toggle;
    struct Case {
        bool narrow;
        bool dense;
        Qt::ToolButtonStyle style;
        int iconSize;
        bool checkOnSelected;
    };
    const Case cases[] = {
        {false, false, Qt::ToolButtonTextBesideIcon, 18, true},
        {false, true, Qt::ToolButtonTextBesideIcon, 16, true},
        {true, false, Qt::ToolButtonIconOnly, 18, false},
        {true, true, Qt::ToolButtonIconOnly, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.narrow ? "narrow" : "wide") + (c.dense ? " dense" : ""));
        toggle.setForm(c.narrow, c.dense);
        for (CenterViewMode mode : {CenterViewMode::grid, CenterViewMode::calendar}) {
            toggle.setMode(mode);
            const CenterViewMode other = mode == CenterViewMode::grid ? CenterViewMode::calendar : CenterViewMode::grid;
            EXPECT_TRUE(toggle.segment(mode)->isChecked());
            EXPECT_FALSE(toggle.segment(other)->isChecked());
            // The mark belongs to the selected segment and depends on the form: true for wide,
            // false for icons alone. The other segment shows none in either form.
            EXPECT_EQ(toggle.showsCheck(mode), c.checkOnSelected);
            EXPECT_FALSE(toggle.showsCheck(other));
            EXPECT_EQ(toggle.segment(mode)->toolButtonStyle(), c.style);
            EXPECT_EQ(toggle.segment(mode)->iconSize(), QSize(c.iconSize, c.iconSize));
            EXPECT_EQ(toggle.segment(mode)->height(),
                      c.dense ? CenterViewToggle::kDenseHeight : CenterViewToggle::kHeight);
        }
    }
    EXPECT_LT(CenterViewToggle::kDenseHeight, CenterViewToggle::kHeight);
    // The last case left the toggle narrow and dense, drawing icons alone, and yet the segments
    // still carry their texts.
    EXPECT_EQ(toggle.segment(CenterViewMode::grid)->text(), QStringLiteral("Table"));
    EXPECT_EQ(toggle.segment(CenterViewMode::calendar)->text(), QStringLiteral("Calendar"));

    QTranslator russian;
    ASSERT_TRUE(russian.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
    // Installing a translator makes Qt send language change events. Processing them lets the
    // toggle, which already exists, take its new texts; the two dialogs below are built afterwards
    // and read Russian from the start.
    QCoreApplication::installTranslator(&russian);
    QCoreApplication::processEvents();
    const QString table = toggle.segment(CenterViewMode::grid)->text();
    const QString calendar = toggle.segment(CenterViewMode::calendar)->text();
    RecordSourceDialog sources(viewOf({visitSource(), citySource()}), *m_registry);
    const QString sourceTitle = sources.windowTitle();
    const QString sourceRow = sources.list()->item(0)->text();
    const QString sourceCancel = sources.cancelButton()->text();
    CreateRecordConfirmDialog confirm(QStringLiteral("Visits"), QStringLiteral("05.03.2024 09:00"));
    const QString confirmTitle = confirm.windowTitle();
    const QString confirmCreate = confirm.createButton()->text();
    // The texts were copied before this point because removing the translator sends the language
    // change again and widgets may turn back to English. The comparisons below work on the copies.
    QCoreApplication::removeTranslator(&russian);
    EXPECT_EQ(table, QStringLiteral("Таблица"));
    EXPECT_EQ(calendar, QStringLiteral("Календарь"));
    EXPECT_EQ(sourceTitle, QStringLiteral("Источник записи"));
    // Only the label is translated. The table title and the field key come from the metadata and
    // read the same in both languages.
    EXPECT_EQ(sourceRow, QStringLiteral("Visits\nНачало: starts_at"));
    EXPECT_EQ(sourceCancel, QStringLiteral("Отмена"));
    EXPECT_EQ(confirmTitle, QStringLiteral("Создать запись"));
    EXPECT_EQ(confirmCreate, QStringLiteral("Создать"));
}

// Creates one visit per case through the calendar's callback and the confirmation, then compares
// five stored columns. It also follows the published states, to see that the draft held no field
// that the table lacks.
TEST_F(EntityBrowserCalendarTest, ANewRecordStartsWithTheValuesItsFieldTypesStore) {
    struct Case {
        const char* what;
        CalendarSourceMeta source;
        std::optional<SqlValue> resource;
        // starts_at, ends_at, day, zoned, room as stored; empty for null.
        QStringList expected;
    };
    // Each case starts at 14:30 on 5 March with a slot of 30 minutes, so an end, where there is
    // one, is 15:00. The field's type decides the text: a date drops the time, a zoned date-time
    // gains +03:00. A field that the table lacks is left out and does not stop the creation.
    const Case cases[] = {
        {"date-time start and end",
         visitSource(),
         std::nullopt,
         {"2024-03-05T14:30:00", "2024-03-05T15:00:00", "", "", ""}},
        {"a date start, no end",
         visitSource(QStringLiteral("day"), std::nullopt),
         std::nullopt,
         {"", "", "2024-03-05", "", ""}},
        {"a zoned start, an end the table lacks",
         visitSource(QStringLiteral("zoned"), QStringLiteral("leaves_at")),
         std::nullopt,
         {"", "", "", "2024-03-05T14:30:00+03:00", ""}},
        {"an empty end field",
         visitSource(QStringLiteral("starts_at"), QString()),
         std::nullopt,
         {"2024-03-05T14:30:00", "", "", "", ""}},
        {"a date end",
         visitSource(QStringLiteral("starts_at"), QStringLiteral("day")),
         std::nullopt,
         {"2024-03-05T14:30:00", "", "2024-03-05", "", ""}},
        {"a resource column's room",
         visitSource(QStringLiteral("starts_at"), std::nullopt, QStringLiteral("room")),
         SqlValue(qint64(7)),
         {"2024-03-05T14:30:00", "", "", "", "7"}},
        {"a resource field the table lacks",
         visitSource(QStringLiteral("starts_at"), std::nullopt, QStringLiteral("desk")),
         SqlValue(qint64(7)),
         {"2024-03-05T14:30:00", "", "", "", ""}},
        {"no resource column",
         visitSource(QStringLiteral("starts_at"), std::nullopt, QStringLiteral("room")),
         std::nullopt,
         {"2024-03-05T14:30:00", "", "", "", ""}},
    };
    page();
    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarView());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = visitCount();
        // States still queued from the case before are delivered first, so
        // that what follows is this case's alone.
        QCoreApplication::sendPostedEvents(&controller());
        // States from this index on belong to this case; the searches below start here and do not
        // find an earlier record's.
        const qsizetype publishedBefore = m_published.size();
        // The view is passed in directly and need not be stored. Its workday start of 08:30 plays
        // no part, since the chosen time is not midnight.
        calendarView()->onCreateAt(viewOf({c.source}), *DateTimeValue::local(2024, 3, 5, 14, 30), c.resource);
        auto* confirm = shownDialog<CreateRecordConfirmDialog>();
        ASSERT_TRUE(confirm);
        EXPECT_TRUE(confirm->content()->text().startsWith(QStringLiteral("Visits\n")));
        QTest::mouseClick(confirm->createButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return visitCount() == before + 1; }));
        const SqlRow row = newestVisit();
        QStringList stored;
        for (const char* column : {"starts_at", "ends_at", "day", "zoned", "room"}) {
            const SqlValue& value = row.value(QLatin1String(column));
            stored << (value.isNull() ? QString() : value.toText());
        }
        EXPECT_EQ(stored, c.expected);
        // The states reach the page queued: the creation can be stored before
        // they are delivered, so wait for this record's stored state (the
        // case before may still publish states of its own record).
        const QString newId = exec().rawQuery(QStringLiteral("SELECT max(id) FROM visit")).front().at(0).toText();
        ASSERT_TRUE(spinUntil([&] {
            for (qsizetype i = publishedBefore; i < m_published.size(); ++i)
                if (m_published[i].selectedId && m_published[i].selectedId->toText() == newId &&
                    !m_published[i].draftRecord)
                    return true;
            return false;
        }));
        // The new record held only fields of its table from the start.
        bool draftShown = false;
        for (qsizetype i = publishedBefore; i < m_published.size(); ++i) {
            if (!m_published[i].draftRecord) continue;
            draftShown = true;
            for (const QString& key : m_published[i].draftRecord->keys())
                EXPECT_TRUE(m_registry->value(QStringLiteral("visit")).hasField(key)) << key.toStdString();
        }
        // Without this the loop above would also pass when no draft was published, having checked
        // nothing.
        EXPECT_TRUE(draftShown);
        // Ends the case with the draft gone and the record selected, so that the next creation
        // does not begin on top of this one.
        ASSERT_TRUE(spinUntil([&] { return !controller().state().draftRecord && controller().state().selectedId; }));
    }
}

// Follows the one or two dialogs between a click in the calendar and a new record, leaving them at
// each step by Cancel and by Escape. A record may appear only when every dialog that was shown is
// answered.
TEST_F(EntityBrowserCalendarTest, SeveralSourcesAskForTheSourceAndCancelCreatesNothing) {
    // What create means depends on the dialog: picking the visits' row in the source dialog,
    // pressing Create in the confirmation. Dismissing is the Escape key.
    enum class Step { create, cancel, dismiss };
    struct Case {
        const char* what;
        int sources;
        // The source dialog's step (with several sources), then the
        // confirmation's.
        Step sourceStep;
        // Not read when the source dialog was cancelled or closed, since the confirmation must
        // then not appear at all.
        Step confirmStep;
        bool created;
    };
    const Case cases[] = {
        {"one source asks nothing first", 1, Step::create, Step::create, true},
        {"one source, Cancel", 1, Step::create, Step::cancel, false},
        {"one source, the confirmation closed", 1, Step::create, Step::dismiss, false},
        {"two sources ask for the source", 2, Step::create, Step::create, true},
        {"two sources, Cancel in the source dialog", 2, Step::cancel, Step::create, false},
        {"two sources, the source dialog closed", 2, Step::dismiss, Step::create, false},
        {"two sources, Cancel in the confirmation", 2, Step::create, Step::cancel, false},
    };
    page();
    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarView());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table's rows of the case before are in.
        ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows; }));
        // Lets work set off by the arriving rows finish, so that it does not add states after the
        // count below is taken.
        spinFor(50);
        // States still queued from the case before are delivered first, so
        // that what follows is this case's alone.
        QCoreApplication::sendPostedEvents(&controller());
        const qint64 before = visitCount();
        const QList<EntityBrowserState>::size_type published = m_published.size();
        QList<CalendarSourceMeta> sources{visitSource()};
        // The cities go first, so the visits are the second row and a choice that ignored the
        // clicked row would take the wrong table.
        if (c.sources == 2) sources.prepend(citySource());
        // Midnight stands for a day cell, so the record should start at the view's 08:30 and not
        // at 00:00.
        calendarView()->onCreateAt(viewOf(sources), *DateTimeValue::local(2024, 3, 5, 0, 0), std::nullopt);
        if (c.sources == 2) {
            auto* dialog = shownDialog<RecordSourceDialog>();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->width(), RecordSourceDialog::kWidth);
            ASSERT_EQ(dialog->list()->count(), 2);
            EXPECT_EQ(dialog->list()->item(0)->text(), QStringLiteral("Cities\nStart: founded"));
            EXPECT_EQ(dialog->list()->item(1)->text(), QStringLiteral("Visits\nStart: starts_at"));
            if (c.sourceStep == Step::create) {
                QListWidget* list = dialog->list();
                // The click goes to the viewport because visualItemRect gives its rectangle in
                // viewport coordinates.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
            } else if (c.sourceStep == Step::cancel) {
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        } else {
            // There is nothing to wait for when a dialog must stay away, so events run for a while
            // before the count.
            spinFor(30);
            EXPECT_EQ(shownDialogCount<RecordSourceDialog>(), 0);
        }
        // The confirmation follows when there was no source to ask for or when one was chosen.
        if (c.sources == 1 || c.sourceStep == Step::create) {
            auto* confirm = shownDialog<CreateRecordConfirmDialog>();
            ASSERT_TRUE(confirm);
            EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Create record"));
            if (c.confirmStep == Step::create) {
                QTest::mouseClick(confirm->createButton(), Qt::LeftButton);
            } else if (c.confirmStep == Step::cancel) {
                QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(confirm, Qt::Key_Escape);
            }
        } else {
            spinFor(30);
            EXPECT_EQ(shownDialogCount<CreateRecordConfirmDialog>(), 0);
        }
        if (c.created) {
            ASSERT_TRUE(spinUntil([&] { return visitCount() == before + 1; }));
            // A day cell of a view with workday start 08:30.
            EXPECT_EQ(newestVisit().value(QStringLiteral("starts_at")).toText(), QStringLiteral("2024-03-05T08:30:00"));
            // Creating makes the visits the active table. Going back to the items gives the next
            // case the starting point that its checks on the active table and the closed pane rely
            // on.
            EXPECT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("visit"); }));
            waitForTask(controller().changeEntity(QStringLiteral("item")));
        } else {
            spinFor(50);
            EXPECT_EQ(visitCount(), before);
            // The page is left as it was: nothing new published.
            EXPECT_EQ(m_published.size(), published);
            EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));
            EXPECT_FALSE(page().paneShown());
        }
        EXPECT_EQ(shownDialogCount<RecordSourceDialog>() + shownDialogCount<CreateRecordConfirmDialog>(), 0);
    }
}

// Covers the two inputs that end before any dialog: a source whose table is unknown, which gives
// one toast, and a view without sources, which gives none. Neither may leave a draft or a row
// behind.
TEST_F(EntityBrowserCalendarTest, ASourceWithoutItsTableSaysSoAndAViewWithoutSourcesDoesNothing) {
    CalendarSourceMeta ghost = visitSource();
    // Only the key differs from a working source, so the failed lookup of the table is what the
    // toast reports.
    ghost.entityKey = QStringLiteral("ghost");
    struct Case {
        const char* what;
        QList<CalendarSourceMeta> sources;
        QStringList toasts;
    };
    const Case cases[] = {
        {"a table not in the registry", {ghost}, {QStringLiteral("Entity loading failed.")}},
        {"no sources", {}, {}},
    };
    page();
    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarView());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list collects toasts over the whole test, so it is emptied to hold this case's
        // alone.
        m_toasts.clear();
        const qint64 before = visitCount();
        calendarView()->onCreateAt(viewOf(c.sources), *DateTimeValue::local(2024, 3, 5, 10, 0), std::nullopt);
        spinFor(50);
        EXPECT_EQ(m_toasts, c.toasts);
        EXPECT_EQ(shownDialogCount<CreateRecordConfirmDialog>(), 0);
        EXPECT_EQ(visitCount(), before);
        EXPECT_FALSE(controller().state().draftRecord.has_value());
    }
}

// Keeps apart two tables that a creation pulls in different directions: the active one, which
// becomes the new record's, and the one the calendar was opened from, which must not change.
TEST_F(EntityBrowserCalendarTest, AfterACreationTheRecordsTableIsActiveWhileTheCalendarKeepsItsTableAndView) {
    storeVisitView(QStringLiteral("Alpha"));
    // The second view is the one chosen, so a reload that fell back to the first would be noticed.
    const qint64 beta = storeVisitView(QStringLiteral("Beta"));
    page();
    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarLoaded());
    calendarView()->controller().chooseView(beta);
    // The end of loading is not enough by itself; the view has to be the chosen one too, as the
    // former view may still be in place right after the call.
    ASSERT_TRUE(spinUntil([&] {
        const CalendarViewController& c = calendarView()->controller();
        return !c.loading() && c.view() && c.view()->id == beta;
    }));
    // Copied and not held by reference, because the creation reloads the calendar and its
    // controller may replace the view.
    const CalendarViewMeta shown = *calendarView()->controller().view();
    const int refreshBefore = controller().state().dataRefresh;

    // Today's ten o'clock lies in the week shown at first, so the new event can be looked for in
    // the loaded data.
    calendarView()->onCreateAt(shown, todayAt(10), std::nullopt);
    auto* confirm = shownDialog<CreateRecordConfirmDialog>();
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->createButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return controller().state().selectedId.has_value(); }));
    // An id that is not an integer becomes -1, which no stored visit has, so the search for the
    // event below would fail.
    const qint64 created = controller().state().selectedId->toInteger().value_or(-1);

    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("visit"));
    EXPECT_EQ(page().calendarEntityKey(), QStringLiteral("item"));
    EXPECT_EQ(page().centerMode(), CenterViewMode::calendar);
    // The new record in the pane, over the calendar (the pane opens once the
    // record's read ends, which a busy machine can hold back).
    ASSERT_TRUE(spinUntil([&] { return page().paneShown(); }));
    ASSERT_TRUE(page().detailPanel());
    EXPECT_TRUE(page().calendarPane()->widget()->isVisible());
    // In Qt the right edge of a rectangle is left plus width minus one, so this is a pane that
    // ends flush with the page.
    EXPECT_EQ(page().detailPanel()->geometry().right(), page().width() - 1);
    // The rows reloaded, and the calendar with them, in the view it showed.
    EXPECT_GT(controller().state().dataRefresh, refreshBefore);
    // The calendar's reload may end later than the pane's opening, so the event is waited for and
    // not looked up once.
    EXPECT_TRUE(
        spinUntil([&] { return calendarTestHasEvent(calendarView(), created, formatStorageDateTime(todayAt(10))); }));
    EXPECT_EQ(calendarView()->controller().state().selectedViewId, beta);
    // The narrow header names the record's table.
    resizeWindow({600, 900});
    EXPECT_EQ(page().narrowTitle()->toolTip(), QStringLiteral("Visits"));

    // Back to the table: the list returns with the table active now.
    resizeWindow({1200, 800});
    clickToggle(CenterViewMode::grid);
    ASSERT_TRUE(page().sidebar());
    // The list was absent during the creation, so its marked row has to come from the current
    // state when it is built again.
    EXPECT_EQ(calendarTestActiveRow(page().sidebar()), QStringLiteral("visit"));
}

// Makes the same call three times and expects open, closed, open. Closing also clears the
// selection, while the calendar stays visible and tied to the items throughout.
TEST_F(EntityBrowserCalendarTest, TappingTheSelectedEventClosesThePaneAndTappingAgainOpensIt) {
    storeVisitView(QStringLiteral("Visits"));
    const qint64 id = addVisit(QStringLiteral("Dentist"), todayAt(10));
    page();
    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarLoaded());
    ASSERT_TRUE(calendarTestHasEvent(calendarView(), id, formatStorageDateTime(todayAt(10))));
    const SqlValue recordId(id);
    for (bool opened : {true, false, true}) {
        SCOPED_TRACE(opened ? "opens" : "closes");
        calendarView()->onRecordTap(QStringLiteral("visit"), recordId);
        // The pane follows the tap after a read, so its state is awaited before the selection is
        // compared.
        ASSERT_TRUE(spinUntil([&] { return page().paneShown() == opened; }));
        EXPECT_EQ(controller().state().selectedId.has_value(), opened);
        EXPECT_TRUE(page().calendarPane()->widget()->isVisible());
        EXPECT_EQ(page().calendarEntityKey(), QStringLiteral("item"));
    }
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("visit"));
}

// Follows an edit from the record pane through the save to the calendar's next load, with the
// typed start as the value traced: 10:00 becomes 12:00.
TEST_F(EntityBrowserCalendarTest, AStartEditedInTheRecordPaneMovesTheEventInTheCalendar) {
    storeVisitView(QStringLiteral("Visits"));
    const qint64 id = addVisit(QStringLiteral("Dentist"), todayAt(10));
    page();
    clickToggle(CenterViewMode::calendar);
    ASSERT_TRUE(calendarLoaded());
    calendarView()->onRecordTap(QStringLiteral("visit"), SqlValue(id));
    QLineEdit* start = nullptr;
    // Looked up afresh on each turn, since the editor appears only with the pane. Waiting for its
    // text matters as well: a value that arrived after the typing could replace what was typed.
    ASSERT_TRUE(spinUntil([&] {
        start = page().findChild<QLineEdit*>(QStringLiteral("editor:starts_at"));
        return start && start->isVisible() && !start->text().isEmpty();
    }));
    const int refreshBefore = controller().state().dataRefresh;
    const quint64 loadsBefore = calendarView()->controller().loadGeneration();
    start->setFocus();
    // Selects the old text so that the typing replaces it; Return then commits the field.
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(start, formatStorageDate(todayAt(12)) + QStringLiteral(" 12:00"));
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return calendarTestHasEvent(calendarView(), id, formatStorageDateTime(todayAt(12))); }))
        << start->text().toStdString();
    // Both counters have to rise, which shows that the rows and the calendar were loaded again
    // after the save.
    EXPECT_GT(controller().state().dataRefresh, refreshBefore);
    EXPECT_GT(calendarView()->controller().loadGeneration(), loadsBefore);
    // The text was typed with a blank between date and time and is stored in the storage form,
    // with a T and seconds.
    EXPECT_EQ(exec().rawQuery(QStringLiteral("SELECT starts_at FROM visit WHERE id = ?"), {id}).front().at(0).toText(),
              formatStorageDateTime(todayAt(12)));
}

// Switching the mode must show rows that are already there. The calendar does load its own data,
// but through a reader that the hold below does not watch.
TEST_F(EntityBrowserCalendarTest, SwitchingBetweenTableAndCalendarReadsNoRowsAgain) {
    storeVisitView(QStringLiteral("Visits"));
    addVisit(QStringLiteral("Dentist"), todayAt(10));
    page();
    ReadHold reads(*m_reader);
    reads.release();
    reads.arm();
    // The second round matters because the first also creates the calendar; later switches must be
    // as quiet.
    for (int round = 0; round < 2; ++round) {
        clickToggle(CenterViewMode::calendar);
        ASSERT_TRUE(calendarLoaded());
        clickToggle(CenterViewMode::grid);
        spinFor(30);
    }
    EXPECT_EQ(reads.held(), 0);
    // The grid still holds its rows, so the zero above does not come from a table that was
    // emptied.
    EXPECT_EQ(page().grid()->recordModel()->rowCount(), 7);
    // The count sees the browser's row reads: another table is one.
    waitForTask(controller().changeEntity(QStringLiteral("city")));
    EXPECT_TRUE(spinUntil([&] { return reads.held() > 0; }));
}

}  // namespace

namespace {

// Goes through each look in two widths and both modes, checks that no text is cut and saves a
// picture of each. The page is reused throughout, so the order of window, mode and load inside the
// loops matters.
TEST_F(EntityBrowserCalendarTest, TheTableAndCalendarModesReadInEveryLookAndWidth) {
    storeVisitView(QStringLiteral("Visits"));
    addVisit(QStringLiteral("Dentist"), todayAt(10));
    page();
    // An assertion that fails in this function ends the run for the current look only, as it
    // returns from the lambda and not from the test.
    forEachScreenLook([&](const ScreenLook& look) {
        // The two widths lie on either side of the 720 by which the names and checks below tell
        // narrow from wide.
        for (QSize window : {QSize(1200, 800), QSize(600, 900)}) {
            resizeWindow(window);
            for (CenterViewMode mode : {CenterViewMode::grid, CenterViewMode::calendar}) {
                const bool calendar = mode == CenterViewMode::calendar;
                const std::string where =
                    look.name() + (window.width() < 720 ? "_narrow" : "_wide") + (calendar ? "_calendar" : "_table");
                SCOPED_TRACE(where);
                clickToggle(mode);
                if (calendar) {
                    // The load has to be in before anything is measured or drawn, or the picture
                    // would show an unfinished calendar.
                    ASSERT_TRUE(calendarLoaded());
                }
                spinFor(50);
                CenterViewToggle* toggle = page().centerToggle();
                // Shows that the look's language has reached the page; without it the checks for
                // cut text could run on the wrong words.
                EXPECT_EQ(toggle->segment(CenterViewMode::calendar)->text(),
                          look.russian ? QStringLiteral("Календарь") : QStringLiteral("Calendar"));
                expectNothingCut(toggle, where + " toggle");
                // The row is on screen only in the wide calendar mode, whereas the narrow header
                // is there in both modes and so is checked without regard to the mode.
                if (calendar && window.width() >= 720) expectNothingCut(page().calendarToggleRow(), where + " row");
                if (window.width() < 720) expectNothingCut(page().narrowHeader(), where + " header");
                // The name is built from look, width and mode, the same as in the trace, so a
                // failed check can be matched to its picture.
                saveRender(&m_window, QString::fromStdString("entity_browser_" + where));
            }
        }
    });
}

}  // namespace
