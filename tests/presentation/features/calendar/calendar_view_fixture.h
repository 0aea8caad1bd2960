/*
 * Gives calendar tests a whole load path over a real database. SetUp creates the tables with their
 * registry entries and then the reader and the reads over it; inputs() hands these to a
 * controller, and the add methods write the rows it will find. Loads end through the event loop,
 * so the spin helpers run it until a condition holds or a time has passed. A separate hold can
 * keep one load's results back, which lets a test make a later load finish first.
 */
#pragma once

#include "application/calendar/calendar_repo.h"
#include "application/calendar/calendar_test_registry.h"
#include "application/calendar/calendar_view_reads.h"
#include "core/prefs/memory_preference_store.h"
#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"
#include "data/db/record_reader.h"
#include "domain/meta/calendar_layout_settings.h"
#include "presentation/features/calendar/calendar_view_controller.h"
#include "presentation/widgets/calendar/calendar_test_events.h"
#include "support/db_test_support.h"
#include "support/wait_guard.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>

// Holds back the read results of one load generation of a record reader
// until released.
class CalendarReadHold {
public:
    explicit CalendarReadHold(RecordReader& reader) : m_reader(reader) {
        // The reader keeps this lambda, which points to the hold object. That is why the
        // destructor takes it out again and copying is deleted.
        reader.setResultHold([this](quint64 generation) -> QCoro::Task<> {
            // Results of other generations pass without a pause, so a later load can overtake the
            // held one.
            if (generation != m_generation) co_return;
            // Counts the results that reached the hold and is never lowered, so held() stays above
            // zero after the release.
            ++m_held;
            while (!m_released) {
                // The pause gives control back to the event loop. A release is seen only at the
                // next wake-up, so the test has to keep the loop running after it.
                QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await std::move(pause);
            }
        });
    }
    ~CalendarReadHold() { m_reader.setResultHold({}); }
    CalendarReadHold(const CalendarReadHold&) = delete;
    CalendarReadHold& operator=(const CalendarReadHold&) = delete;

    // Call this before the load starts, with the number it will get, such as loadGeneration() + 1
    // for the next one. A second call replaces the first.
    void hold(quint64 generation) { m_generation = generation; }
    void release() { m_released = true; }
    int held() const { return m_held; }

private:
    RecordReader& m_reader;
    quint64 m_generation = 0;
    bool m_released = false;
    int m_held = 0;
};

// An encrypted database with a "visits" table (title, start, end, all-day
// flag), the calendar reads over its own record reader, a preference store
// in memory, and builders of calendar views and visits. Dates are Berlin's.
class CalendarViewTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        // The base goes first because the lines below use exec() and dbPath().
        EncryptedDbTest::SetUp();
        exec().rawUpdate(
            "CREATE TABLE visits (id INTEGER PRIMARY KEY, title TEXT, starts_at TEXT, ends_at TEXT, "
            "all_day INTEGER, room INTEGER)");
        using namespace calendar_test;
        // The entry lists the table's columns except id. A column added to the table needs a field
        // here too.
        m_registry.insert(
            "visits", entity("visits", {field("title", FieldType::Text, "Title"),
                                        field("starts_at", FieldType::Datetime), field("ends_at", FieldType::Datetime),
                                        field("all_day", FieldType::Bool), field("room", FieldType::Int)}));
        exec().rawUpdate("CREATE TABLE meetings (id INTEGER PRIMARY KEY, title TEXT, starts_at TEXT, ends_at TEXT)");
        m_registry.insert("meetings", entity("meetings", {field("title", FieldType::Text, "Title"),
                                                          field("starts_at", FieldType::Datetime),
                                                          field("ends_at", FieldType::Datetime)}));
        exec().rawUpdate(
            "CREATE TABLE rooms (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO rooms VALUES (1, 'Room 1'), (2, 'Hall');");
        m_registry.insert("rooms", entity("rooms", {field("name", FieldType::Text, "Name")}));
        m_reader = std::make_shared<RecordReader>(dbPath());
        m_reads = std::make_shared<CalendarViewReads>(m_reader, exec());
    }
    void TearDown() override {
        // The pointer is still null if SetUp stopped early. The reader is closed explicitly,
        // before the base tears the database down, because m_reads was given the same shared
        // pointer and the reset alone need not end the reader.
        if (m_reader) m_reader->closeNow();
        m_reader.reset();
        QCoreApplication::processEvents();
        EncryptedDbTest::TearDown();
    }

    // Filled with designated initialisers, so a test names only what differs from the defaults.
    // They must keep the order of these members.
    struct ViewSpec {
        QString name;
        CalendarMode mode = CalendarMode::Week;
        bool withSource = true;
        // "__source_all_day__" for a source of whole-day events.
        std::optional<QString> allDayField = QStringLiteral("all_day");
        QString workStart = QStringLiteral("09:00");
        QString workEnd = QStringLiteral("18:00");
        CalendarWeekLayout weekLayout = CalendarWeekLayout::TimeColumns;
        QString titleTemplate = QStringLiteral("{{title}}");
        // A second source, of timed events, over the meetings table.
        bool withMeetings = false;
    };
    // Creation takes only a name, so the new view is read back by its id, changed and saved, which
    // keeps the fields not set here. Returns the view's id.
    qint64 addView(const ViewSpec& spec) {
        CalendarRepo repo(exec());
        const qint64 id = repo.createCalendarView(spec.name);
        CalendarViewMeta view;
        for (const CalendarViewMeta& v : repo.listCalendarViews())
            if (v.id == id) view = v;
        view.defaultMode = spec.mode;
        view.workdayStartTime = spec.workStart;
        view.workdayEndTime = spec.workEnd;
        // The expected ranges need weeks that start on Monday: for Wednesday 13 March 2024 the
        // week is 11 to 17 March.
        view.settingsJson = CalendarLayoutSettings{}
                                .copyWith({}, spec.weekLayout, {}, {}, CalendarWeekStartMode::Monday)
                                .toJsonString();
        repo.updateCalendarView(view);
        // Skipping this leaves a view without sources, which the controller passes over when it
        // chooses a view itself.
        if (spec.withSource) {
            CalendarSourceMeta source;
            source.entityKey = "visits";
            source.startField = "starts_at";
            source.endField = QStringLiteral("ends_at");
            source.allDayField = spec.allDayField;
            source.titleTemplate = spec.titleTemplate;
            source.resourceField = QStringLiteral("room");
            repo.upsertCalendarSource(std::nullopt, id, source);
        }
        if (spec.withMeetings) {
            CalendarSourceMeta source;
            source.entityKey = "meetings";
            source.startField = "starts_at";
            source.endField = QStringLiteral("ends_at");
            // The meetings table has no all-day column, so the marker takes the place of a field
            // name.
            source.allDayField = CalendarSourceMeta::kTimedMarker;
            source.titleTemplate = QStringLiteral("{{title}}");
            source.sortOrder = 1;
            repo.upsertCalendarSource(std::nullopt, id, source);
        }
        return id;
    }
    // The view's resource-day columns: the rooms.
    void addRooms(qint64 viewId) {
        exec().rawUpdate(
            "INSERT INTO calendar_resource (calendar_view_id, resource_entity_key, id_field, title_field) "
            "VALUES (?, 'rooms', 'id', 'name')",
            {viewId});
    }
    void addMeeting(const QString& title, const DateTimeValue& start, const DateTimeValue& end) {
        exec().rawUpdate("INSERT INTO meetings (title, starts_at, ends_at) VALUES (?, ?, ?)",
                         {title, formatStorageDateTime(start), formatStorageDateTime(end)});
    }
    void addVisit(const QString& title, const DateTimeValue& start, const DateTimeValue& end, bool allDay = false,
                  std::optional<int> room = std::nullopt) {
        // The times are written in the storage format, and a visit without a room binds a default
        // SqlValue.
        exec().rawUpdate("INSERT INTO visits (title, starts_at, ends_at, all_day, room) VALUES (?, ?, ?, ?, ?)",
                         {title, formatStorageDateTime(start), formatStorageDateTime(end), allDay ? 1 : 0,
                          room ? SqlValue(*room) : SqlValue()});
    }

    // Equal inputs start no load, so a test that has written rows passes a new number, such as
    // inputs(1) after inputs().
    CalendarViewInputs inputs(int dataRefresh = 0) const {
        CalendarViewInputs in;
        in.reads = m_reads;
        in.registry = m_registry;
        in.dataRefresh = dataRefresh;
        // Must be the same scope as in lastViewKey(), or the tests would look under a key the
        // controller does not use.
        in.stateScope = dbPath();
        in.activeEntityKey = QStringLiteral("visits");
        return in;
    }
    QString lastViewKey() const { return calendarLastViewKey(dbPath(), QStringLiteral("visits")); }

    // The condition is checked before any event runs, so one that already holds returns at once.
    // The last check also counts a condition met just as the time ran out; false means it never
    // came true in time.
    static bool spinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Uses up the whole time, for checks that something does not happen.
    static void spinFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Waits for the controller's load to end.
    static bool settled(const CalendarViewController& controller) {
        // True at once if no load is under way, so start the load first. A failed load ends the
        // loading too, so success has to be checked apart.
        return spinUntil([&] { return !controller.loading(); });
    }
    // No result gives an empty list, just like a result without events.
    static QStringList titles(const CalendarViewController& controller) {
        QStringList out;
        if (controller.data())
            for (const CalendarEventProjection& event : controller.data()->read.events) out << event.title;
        return out;
    }

    // As a member it is in place before SetUp and lasts until after TearDown, so all dates of a
    // test are made and read in one zone.
    ScopedLocalZone m_zone{"Europe/Berlin"};
    MetaRegistry m_registry;
    MemoryPreferenceStore m_prefs;
    std::shared_ptr<RecordReader> m_reader;
    std::shared_ptr<CalendarViewReads> m_reads;
};
