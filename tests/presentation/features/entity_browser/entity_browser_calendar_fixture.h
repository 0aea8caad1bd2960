/*
 * Sets up a browser page whose calendar mode works on stored data, and gives tests the helpers to
 * drive it. SetUp adds the dated table to the database and the registry, then fills the page
 * options with the pane's factory and the calendar's reads before a test asks for the page. A test
 * stores a view or builds one in memory, presses the toggle, waits for the load and looks for
 * dialogs among the page's children. TearDown goes the other way: the page is deleted before the
 * reader its calendar uses is closed.
 */
#pragma once

#include "application/calendar/calendar_repo.h"
#include "application/calendar/calendar_view_reads.h"
#include "core/utils/scoped_local_zone.h"
#include "entity_browser_page_fixture.h"
#include "presentation/features/calendar/calendar_readonly_view.h"
#include "presentation/features/entity_browser/create_record_confirm_dialog.h"
#include "presentation/features/entity_browser/record_source_dialog.h"
#include "presentation/features/shell/entity_calendar_pane.h"

#include "presentation/features/entity_browser/preset_bar.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QListWidget>
#include <QToolButton>
#include <QPushButton>
#include <QTest>

// The browser page of the "item"/"city" database with a "visit" table of
// dated records (a date-time start and end, a date, a zoned date-time and a
// room) and the calendar screen the program puts in its calendar mode,
// reading over a record reader of its own. Times are Moscow's (+03:00 all
// year).
class EntityBrowserCalendarTest : public EntityBrowserPageTest {
protected:
    void SetUp() override {
        EntityBrowserPageTest::SetUp();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE visit (id INTEGER PRIMARY KEY, title TEXT, starts_at TEXT, ends_at TEXT, day TEXT, "
            "zoned TEXT, room INTEGER)"));
        // Describes the new table to the program; the fields have to match the columns created
        // above, as records are written and read through them.
        EntityMeta visit;
        visit.entityKey = visit.tableName = QStringLiteral("visit");
        visit.title = QStringLiteral("Visits");
        visit.keyField = QStringLiteral("title");
        visit.sidebarOrder = 3;
        visit.fields = {field("id", FieldType::Int, true),
                        field("title"),
                        field("starts_at", FieldType::Datetime),
                        field("ends_at", FieldType::Datetime),
                        field("day", FieldType::Date),
                        field("zoned", FieldType::DatetimeTz),
                        field("room", FieldType::Int)};
        // The registry must hold the table before it is handed to storeMeta, or the visits would
        // be left out.
        m_registry->insert(visit.entityKey, visit);
        storeMeta(*m_registry);
        // Kept apart from the browser's m_reader, so that a test can hold and count the grid's
        // reads without catching the calendar's.
        m_calendarReader = std::make_shared<RecordReader>(dbPath());
        m_pageOptions.calendarPane = EntityCalendarPane::factory(m_prefs);
        // Runs when the calendar asks for its reads, so it takes the reader and connection as they
        // are at that moment. Each call makes a new object over the one shared reader, and the
        // captured fixture has to outlive the page.
        m_pageOptions.calendarReads = [this] { return std::make_shared<CalendarViewReads>(m_calendarReader, exec()); };
        m_pageOptions.calendarStateScope = dbPath();
    }
    void TearDown() override {
        // The page goes first because its calendar may still be using the reader closed below. The
        // pointer is cleared so that the base tear-down does not meet a deleted page.
        delete m_page;
        m_page = nullptr;
        spinFor(20);
        // The test for null covers a set-up that ended before the reader was made.
        if (m_calendarReader) m_calendarReader->closeNow();
        m_calendarReader.reset();
        QCoreApplication::processEvents();
        EntityBrowserPageTest::TearDown();
    }

    // An end of nullopt and an end of empty text are different inputs, though both leave a new
    // record without an end. The title template is filled from the visit's title, which lets a
    // test know an event by it.
    static CalendarSourceMeta visitSource(const QString& start = QStringLiteral("starts_at"),
                                          std::optional<QString> end = QStringLiteral("ends_at"),
                                          std::optional<QString> resource = std::nullopt) {
        CalendarSourceMeta source;
        source.entityKey = QStringLiteral("visit");
        source.startField = start;
        source.endField = std::move(end);
        source.resourceField = std::move(resource);
        source.titleTemplate = QStringLiteral("{{title}}");
        source.allDayField = CalendarSourceMeta::kTimedMarker;
        return source;
    }
    static CalendarSourceMeta citySource() {
        CalendarSourceMeta source;
        source.entityKey = QStringLiteral("city");
        source.startField = QStringLiteral("founded");
        return source;
    }
    // Built in memory and not stored, for calls that take the view as an argument, such as
    // onCreateAt. With the defaults a day cell of 5 March becomes 08:30 to 09:00. Views that the
    // calendar loads itself come from storeVisitView.
    static CalendarViewMeta viewOf(QList<CalendarSourceMeta> sources, qint64 slotMinutes = 30,
                                   std::optional<QString> workdayStart = QStringLiteral("08:30")) {
        CalendarViewMeta view;
        view.id = 1;
        view.name = QStringLiteral("Visits");
        view.slotMinutes = slotMinutes;
        view.workdayStartTime = std::move(workdayStart);
        view.sources = std::move(sources);
        return view;
    }

    // A stored week view over the visits; its id.
    qint64 storeVisitView(const QString& name) {
        CalendarRepo repo(exec());
        const qint64 id = repo.createCalendarView(name);
        repo.upsertCalendarSource(std::nullopt, id, visitSource());
        return id;
    }
    // Adds a visit of one hour and returns its id. The end is made on the start's own day with the
    // hour plus one (10:00 gives 11:00), so the start has to lie before 23:00.
    qint64 addVisit(const QString& title, const DateTimeValue& start) {
        return exec().rawInsert(QStringLiteral("INSERT INTO visit (title, starts_at, ends_at) VALUES (?, ?, ?)"),
                                {title, formatStorageDateTime(start),
                                 formatStorageDateTime(*DateTimeValue::local(start.year(), start.month(), start.day(),
                                                                             start.hour() + 1, start.minute()))});
    }
    // Today at the hour, so that the calendar's first week shows it.
    static DateTimeValue todayAt(int hour) {
        const DateTimeValue now = DateTimeValue::nowLocal();
        return *DateTimeValue::local(now.year(), now.month(), now.day(), hour, 0);
    }

    // A missing toggle ends this helper but not the calling test, since the assertion returns only
    // from the function it stands in.
    void clickToggle(CenterViewMode mode) {
        CenterViewToggle* toggle = page().centerToggle();
        ASSERT_TRUE(toggle);
        QToolButton* segment = toggle->segment(mode);
        QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
        QCoreApplication::processEvents();
    }
    // Null until the page has a calendar pane of this type, so callers check it before use.
    CalendarReadonlyView* calendarView() {
        auto* pane = dynamic_cast<EntityCalendarPane*>(page().calendarPane());
        return pane ? pane->view() : nullptr;
    }
    // Waits for the calendar's latest load to be in.
    bool calendarLoaded() {
        // Both conditions are needed: data alone could be left from an earlier load while a newer
        // one is still running.
        CalendarReadonlyView* view = calendarView();
        return view && spinUntil([view] { return view->controller().data() && !view->controller().loading(); });
    }
    // Waits for a visible dialog of the given type anywhere below the page and returns null when
    // the time is up, so callers assert the result. Hidden ones are passed over, as a closed
    // dialog may still be a child of the page.
    template <typename Dialog>
    Dialog* shownDialog() {
        Dialog* found = nullptr;
        spinUntil(
            [&] {
                for (Dialog* d : page().findChildren<Dialog*>())
                    if (d->isVisible()) found = d;
                return found != nullptr;
            },
            3000);
        return found;
    }
    // Looks once and does not wait, so a test that expects none has to let events run first.
    template <typename Dialog>
    int shownDialogCount() {
        int shown = 0;
        for (Dialog* d : page().findChildren<Dialog*>())
            if (d->isVisible()) ++shown;
        return shown;
    }
    qint64 visitCount() { return qint64(exec().rawQuery(QStringLiteral("SELECT id FROM visit")).size()); }
    // The newest visit's columns by name.
    SqlRow newestVisit() {
        // The highest id is the latest insert; an empty table gives an empty row.
        const SqlRows rows = exec().rawQuery(
            QStringLiteral("SELECT title, starts_at, ends_at, day, zoned, room FROM visit ORDER BY id DESC LIMIT 1"));
        return rows.empty() ? SqlRow() : rows.front();
    }

    // As a member it is in force before SetUp and until the fixture is destroyed, so local times
    // do not depend on the machine's zone.
    ScopedLocalZone m_zone{"Europe/Moscow"};
    std::shared_ptr<RecordReader> m_calendarReader;
};
