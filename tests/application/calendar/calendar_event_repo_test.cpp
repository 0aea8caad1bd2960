/*
 * Runs CalendarEventRepo against a real encrypted database and checks which rows become events,
 * with what times, titles, card texts and resources, and which resources a view lists. The base
 * fixture creates a clients and a visits table and describes both in a MetaRegistry; the repo
 * needs the two to agree, since it takes the fields from the registry and the rows from SQL. A
 * test inserts rows, adjusts a CalendarSourceMeta and loads a range through it. Tests that depend
 * on wall-clock times first fix the local zone to Berlin. The resource fixture adds rooms and the
 * booking rule tables on top.
 */
#include "application/calendar/calendar_event_repo.h"

#include "application/calendar/calendar_value_reading.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "core/utils/temporal_value.h"
#include "calendar_test_registry.h"
#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"
#include "data/sqlite/sqlite_exception.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace calendar_test;

// The parse result is dereferenced unchecked, so pass only text that parseDateFlexible can read.
DateTimeValue at(const char* text) { return *parseDateFlexible(QString::fromLatin1(text)); }
QString shown(const DateTimeValue& value) { return formatStorageDateTime(value); }

CalendarRange range(const char* start, const char* end) { return {at(start), at(end)}; }

class CalendarEventRepoTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        // Client 2 has no city and a lower-case name. The card test relies on the missing city, so
        // changing these rows changes its expected texts.
        exec().rawUpdate(
            "CREATE TABLE clients (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
            "INSERT INTO clients VALUES (1, 'Ann', 'Oslo'), (2, 'bob', NULL), (3, 'Cid', 'Rome');");
        // Only the name gets a label of its own here; the card test later expects "client.name"
        // and "client.city" as line labels for fields reached through the lookup.
        m_registry.insert("clients", entity("clients", {field("name", FieldType::Text, "Name"), field("city")}));
        createVisits("visits");
    }
    void createVisits(const QString& table) {
        // starts_at, ends_at, day, minutes, all_day and done have no declared type, so SQLite
        // keeps each value as it was inserted. With a TEXT type the number 1709632800000 would be
        // stored as text, and the tests of mixed stored forms would lose their point.
        exec().rawUpdate(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, title TEXT, starts_at, ends_at, "
                                        "day, minutes, all_day, done, client INTEGER, room INTEGER);")
                             .arg(quoted(table)));
        m_registry.insert(table, entity(table,
                                        {field("title", FieldType::Text, "Title"),
                                         field("starts_at", FieldType::Datetime), field("ends_at", FieldType::Datetime),
                                         field("day", FieldType::Date), field("minutes", FieldType::Int),
                                         field("all_day", FieldType::Bool), field("done", FieldType::Text),
                                         field("client", FieldType::Int, "Client"), field("room", FieldType::Int)},
                                        {lookup("client", "clients", "name|city")}, table));
    }
    // Doubles any quote inside the name, as SQL requires in a quoted identifier: vis"its becomes
    // "vis""its".
    static QString quoted(const QString& name) { return "\"" + QString(name).replace("\"", "\"\"") + "\""; }
    // Columns and values go into the statement as raw SQL; values holds one or more bracketed
    // rows. The three-argument arg() replaces all places in one pass, so a % sequence inside the
    // values is not filled in again.
    void insert(const QString& table, const QString& columns, const QString& values) {
        exec().rawUpdate(QStringLiteral("INSERT INTO %1 (%2) VALUES %3;").arg(quoted(table), columns, values));
    }
    // The plainest source: a start field and a title, with no end, duration, all-day, status,
    // resource or filter setting. Tests add just the setting they are about.
    static CalendarSourceMeta source(const QString& entityKey = "visits") {
        CalendarSourceMeta s;
        s.id = 1;
        s.entityKey = entityKey;
        s.startField = "starts_at";
        s.titleTemplate = "{{title}}";
        return s;
    }
    static CalendarViewMeta viewOf(QList<CalendarSourceMeta> sources) {
        CalendarViewMeta view;
        view.id = 1;
        view.name = "v";
        view.sources = std::move(sources);
        return view;
    }
    QList<CalendarEventProjection> load(const CalendarRange& r, QList<CalendarSourceMeta> sources,
                                        const std::optional<QString>& language = QString("en")) {
        // A new repo for each load, so edits a test makes to m_registry between two loads are in
        // place when the next repo is built.
        CalendarEventRepo repo(exec(), m_registry);
        return repo.loadEvents(language, r, viewOf(std::move(sources))).events;
    }

    MetaRegistry m_registry;
};

// One event as the tests compare it.
struct Seen {
    // Rows whose id is not an integer show up as -1, which no expected event uses.
    qint64 id;
    QString start;
    QString end;
    bool allDay = false;
    QString title = {};
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.id << " " << s.start.toStdString() << ".." << s.end.toStdString() << (s.allDay ? " all-day " : " ")
        << s.title.toStdString();
}

// The cases pin how the end is chosen. An all-day event ends at the midnight after its start date.
// A timed one takes its stored end or its duration, and 30 minutes when neither gives a usable
// value. Minutes of '90.7' count as 90, so 10:00 ends at 11:30, while 'n/a' falls back and 12:00
// ends at 12:30.
TEST_F(CalendarEventRepoTest, DecidesStartEndAllDayAndInclusion) {
    // Set before the table below, because range() parses its texts while the table is being built
    // and the expected strings are Berlin wall times.
    const ScopedLocalZone zone("Europe/Berlin");
    // Two cases sit on clock changes. 31 March 2024 has 23 hours in Berlin, so midnight plus 24
    // hours would give 01:00 on 1 April; the end must come from the next date instead. On 27
    // October the hour from 02:00 repeats, so 120 elapsed minutes after 01:30 reach the second
    // 02:30, not 03:30.
    const struct {
        const char* name;
        // Changes the plain source for one case. A filter on a field the entity lacks is ignored
        // and both rows load, whereas an end field with a space in its name drops the whole
        // source. is_not_empty treats a text of two spaces as empty, and bool_equals with "yes"
        // matches a stored 1 but not 0.
        std::function<void(CalendarSourceMeta&)> configure;
        const char* columns;
        // The stored forms case traces as follows: 14:07+03:00 is 11:07 UTC and shows as 12:07,
        // 09:00Z shows as 10:00, and 1709632800000 milliseconds is 10:00 UTC and shows as 11:00.
        // The day-month-year text comes out at midnight with its time dropped. Spaces around a
        // value do no harm, while 'soon' and NULL give no event.
        const char* rows;
        // Both bounds are exclusive for touching events: a start equal to the range end is out,
        // and so is an end equal to the range start, but an end one second later is in. The stored
        // end is tested before the 30-minute default replaces it. A visit from 10:30 to 09:00 is
        // therefore left out of 10:00 to 12:00, although its start lies inside.
        CalendarRange range;
        // Listed in the order the repo must return them: by start, then by title in code-unit
        // order, where 'B' (66) precedes 'a' (97). A title template that comes out blank gives the
        // record id, so record 1 is titled "1".
        std::vector<Seen> events;
    } cases[] = {
        {"date source: all-day to the next local midnight",
         [](CalendarSourceMeta& s) { s.startField = "day"; },
         "id, day, title",
         "(1, '2024-03-05', 'a'), (2, '2024-03-07', 'b')",
         range("2024-03-05T23:00:00", "2024-03-06T01:00:00"),
         {{1, "2024-03-05T00:00:00", "2024-03-06T00:00:00", true, "a"}}},
        {"all-day across the spring change ends at the next date's midnight",
         [](CalendarSourceMeta& s) { s.startField = "day"; },
         "id, day, title",
         "(1, '2024-03-31', 'a')",
         range("2024-03-31T23:30:00", "2024-04-01T00:30:00"),
         {{1, "2024-03-31T00:00:00", "2024-04-01T00:00:00", true, "a"}}},
        {"no end and no duration: 30 minutes",
         {},
         "id, starts_at, title",
         "(1, '2024-03-05T10:00:00', 'a')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "a"}}},
        {"duration 90",
         [](CalendarSourceMeta& s) { s.durationField = "minutes"; },
         "id, starts_at, minutes, title",
         "(1, '2024-03-05T10:00:00', '90.7', 'a'), (2, '2024-03-05T12:00:00', 'n/a', 'b')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-05T11:30:00", false, "a"},
          {2, "2024-03-05T12:00:00", "2024-03-05T12:30:00", false, "b"}}},
        {"a duration over the autumn change is elapsed time",
         [](CalendarSourceMeta& s) { s.durationField = "minutes"; },
         "id, starts_at, minutes, title",
         "(1, '2024-10-27T01:30:00', 120, 'a')",
         range("2024-10-27T00:00:00", "2024-10-28T00:00:00"),
         {{1, "2024-10-27T01:30:00", "2024-10-27T02:30:00", false, "a"}}},
        {"date-only value in a date-time field: timed at midnight",
         {},
         "id, starts_at, title",
         "(1, '2024-03-05', 'a')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T00:00:00", "2024-03-05T00:30:00", false, "a"}}},
        {"all-day marker keeps the start time",
         [](CalendarSourceMeta& s) { s.allDayField = CalendarSourceMeta::kAllDayMarker; },
         "id, starts_at, ends_at, title",
         "(1, '2024-03-05T10:00:00', '2024-03-09T10:00:00', 'a')",
         range("2024-03-05T20:00:00", "2024-03-05T21:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-06T00:00:00", true, "a"}}},
        {"timed marker wins over nothing, flag field decides per row",
         [](CalendarSourceMeta& s) { s.allDayField = "all_day"; },
         "id, starts_at, all_day, title",
         "(1, '2024-03-05T10:00:00', 'да', 'a'), (2, '2024-03-05T11:00:00', 'maybe', 'b')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-06T00:00:00", true, "a"},
          {2, "2024-03-05T11:00:00", "2024-03-05T11:30:00", false, "b"}}},
        {"end equal to start: included, 30 minutes",
         [](CalendarSourceMeta& s) { s.endField = "ends_at"; },
         "id, starts_at, ends_at, title",
         "(1, '2024-03-05T10:00:00', '2024-03-05T10:00:00', 'a')",
         range("2024-03-05T09:00:00", "2024-03-05T11:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "a"}}},
        {"end before the range start: left out although the start is inside",
         [](CalendarSourceMeta& s) { s.endField = "ends_at"; },
         "id, starts_at, ends_at, title",
         "(1, '2024-03-05T10:30:00', '2024-03-05T09:00:00', 'a')",
         range("2024-03-05T10:00:00", "2024-03-05T12:00:00"),
         {}},
        {"start at the range end and end at the range start are out",
         [](CalendarSourceMeta& s) { s.endField = "ends_at"; },
         "id, starts_at, ends_at, title",
         "(1, '2024-03-05T12:00:00', '2024-03-05T13:00:00', 'a'), (2, '2024-03-05T09:00:00', '2024-03-05T10:00:00', "
         "'b'),"
         "(3, '2024-03-05T09:00:00', '2024-03-05T10:00:01', 'c')",
         range("2024-03-05T10:00:00", "2024-03-05T12:00:00"),
         {{3, "2024-03-05T09:00:00", "2024-03-05T10:00:01", false, "c"}}},
        {"three-day event starting before the range",
         [](CalendarSourceMeta& s) { s.endField = "ends_at"; },
         "id, starts_at, ends_at, title",
         "(1, '2024-03-03T08:00:00', '2024-03-06T08:00:00', 'a')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-03T08:00:00", "2024-03-06T08:00:00", false, "a"}}},
        {"stored forms: offset, Z, milliseconds, day-month-year with a time",
         {},
         "id, starts_at, title",
         "(1, '2024-03-05T14:07:00+03:00', 'a'), (2, '2024-03-05T09:00:00Z', 'b'), (3, 1709632800000, 'c'),"
         "(4, '05.03.2024 14:07', 'd'), (5, 'soon', 'e'), (6, NULL, 'f'), (7, '  2024-03-05 16:00  ', 'g')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{4, "2024-03-05T00:00:00", "2024-03-05T00:30:00", false, "d"},
          {2, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "b"},
          {3, "2024-03-05T11:00:00", "2024-03-05T11:30:00", false, "c"},
          {1, "2024-03-05T12:07:00", "2024-03-05T12:37:00", false, "a"},
          {7, "2024-03-05T16:00:00", "2024-03-05T16:30:00", false, "g"}}},
        {"empty title: the record id",
         [](CalendarSourceMeta& s) { s.titleTemplate = "  {{ title }} "; },
         "id, starts_at, title",
         "(1, '2024-03-05T10:00:00', ''), (2, '2024-03-05T11:00:00', NULL)",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "1"},
          {2, "2024-03-05T11:00:00", "2024-03-05T11:30:00", false, "2"}}},
        {"same start: code-unit order puts capital B first",
         [](CalendarSourceMeta& s) { s.titleTemplate = "{{title}}!"; },
         "id, starts_at, title",
         "(1, '2024-03-05T10:00:00', 'apple'), (2, '2024-03-05T10:00:00', 'Banana')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{2, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "Banana!"},
          {1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "apple!"}}},
        {"filter on a missing field reads every row",
         [](CalendarSourceMeta& s) { s.filterJson = R"({"field":"nope","op":"equals","value":"x"})"; },
         "id, starts_at, title",
         "(1, '2024-03-05T10:00:00', 'a'), (2, '2024-03-05T11:00:00', 'b')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "a"},
          {2, "2024-03-05T11:00:00", "2024-03-05T11:30:00", false, "b"}}},
        {"filters that apply",
         [](CalendarSourceMeta& s) { s.filterJson = R"({"field":"done","op":"bool_equals","value":"yes"})"; },
         "id, starts_at, title, done",
         "(1, '2024-03-05T10:00:00', 'a', 1), (2, '2024-03-05T11:00:00', 'b', 0)",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", false, "a"}}},
        {"not-empty filter",
         [](CalendarSourceMeta& s) { s.filterJson = R"( {"field":"title","op":"is_not_empty"})"; },
         "id, starts_at, title",
         "(1, '2024-03-05T10:00:00', '  '), (2, '2024-03-05T11:00:00', 'b')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {{2, "2024-03-05T11:00:00", "2024-03-05T11:30:00", false, "b"}}},
        {"unsafe end field drops the source",
         [](CalendarSourceMeta& s) { s.endField = "ends at"; },
         "id, starts_at, title",
         "(1, '2024-03-05T10:00:00', 'a')",
         range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one table and reuse ids from 1, so leftover rows would break the primary
        // key on the next insert.
        exec().rawUpdate("DELETE FROM visits");
        insert("visits", c.columns, c.rows);
        // No end field is set here. In the all-day marker case the 10:00 visit is found by the
        // range 20:00 to 21:00 only because all-day stretches it to midnight; as a timed event it
        // would be over at 10:30.
        CalendarSourceMeta s = source();
        // Cases written with {} hold an empty std::function, and calling one throws
        // std::bad_function_call.
        if (c.configure) c.configure(s);
        std::vector<Seen> seen;
        for (const CalendarEventProjection& e : load(c.range, {s})) {
            seen.push_back({e.recordId.toInteger().value_or(-1), shown(e.start), shown(e.end), e.allDay, e.title});
            // No event may have zero or negative length, not even when the stored end equals the
            // start.
            EXPECT_LT(e.start.microsecondsSinceEpoch(), e.end.microsecondsSinceEpoch());
        }
        // The vectors are compared element by element, so a wrong order fails as well as a wrong
        // value.
        EXPECT_EQ(seen, c.events);
    }
}

// Starts and ends in every text shape, the plain storage forms among them
// (read without the general patterns), come out as the general reading of
// each value gives them: moments, local or not, and offset labels.
TEST_F(CalendarEventRepoTest, MomentsEqualTheGeneralReadingOfEveryTextForm) {
    const ScopedLocalZone zone("Europe/Berlin");
    // The list mixes times in the skipped and the repeated hour, impossible dates and times, and
    // near misses of the plain forms, such as a leading space, an X for the T, or a letter among
    // the digits.
    const QString texts[] = {"2024-03-31T02:30:00",  "2024-10-27T02:30:00",   "2024-03-31",
                             "2024-03-31 04:00",     "2024-03-31 04:00:59",   "2024-03-31T25:00:00",
                             "2024-02-30T10:00:00",  "2024-13-01T10:00",      "2024-03-31T10:00:00+02:00",
                             "2024-03-31T10:00:00Z", "2024-03-31T1a:00:00",   " 2024-03-31T10:00:00",
                             "2024-03-31X10:00",     "2024-03-31T10:00:00.5", "2024-03-31T10:00:60",
                             "2024-10-27 02:59",     "2024-03-31T10:00",      "31.03.2024"};
    const int count = static_cast<int>(std::size(texts));
    for (int i = 0; i < count; ++i) {
        // Each end is the text five places further on, wrapping round, so each text serves once as
        // a start and once as an end. Row 1, for example, pairs "2024-03-31T02:30:00" with
        // "2024-03-31T25:00:00". The values are bound as parameters and reach the column
        // unchanged.
        exec().rawInsert("INSERT INTO visits (id, title, starts_at, ends_at) VALUES (?, 't', ?, ?)",
                         {i + 1, texts[i], texts[(i + 5) % count]});
    }
    CalendarSourceMeta s = source();
    s.endField = QString("ends_at");
    // Keeps each event timed, so the end is either the one read or the 30-minute default, not a
    // midnight.
    s.allDayField = CalendarSourceMeta::kTimedMarker;
    // Ten years wide so that no readable text falls outside the range; a missing event then means
    // that its start could not be read.
    const QList<CalendarEventProjection> events = load(range("2020-01-01T00:00:00", "2030-01-01T00:00:00"), {s});
    int compared = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(texts[i].toStdString() + " to " + texts[(i + 5) % count].toStdString());
        const std::optional<DateTimeValue> start = CalendarValueReading::dateFromValue(SqlValue(texts[i]));
        const auto found = std::find_if(events.begin(), events.end(), [&](const CalendarEventProjection& event) {
            return event.recordId == SqlValue(i + 1);
        });
        // An event has to exist exactly when the general reading gives a start. The assertion also
        // protects the uses of found below, which would otherwise dereference end().
        ASSERT_EQ(found != events.end(), start.has_value());
        if (!start) continue;
        std::optional<DateTimeValue> end = CalendarValueReading::dateFromValue(SqlValue(texts[(i + 5) % count]));
        // Repeats the repo's fallback: an end that cannot be read, or is not later than the start,
        // becomes the start plus 30 minutes, which is 1,800,000,000 microseconds.
        if (!end || end->microsecondsSinceEpoch() <= start->microsecondsSinceEpoch())
            end = DateTimeValue::fromMicrosecondsSinceEpoch(start->microsecondsSinceEpoch() + 30 * 60'000'000LL, false);
        EXPECT_EQ(found->start.microsecondsSinceEpoch(), start->microsecondsSinceEpoch());
        EXPECT_EQ(found->start.isUtc(), start->isUtc());
        EXPECT_EQ(shown(found->start), shown(*start));
        EXPECT_EQ(found->end.microsecondsSinceEpoch(), end->microsecondsSinceEpoch());
        EXPECT_EQ(found->end.isUtc(), end->isUtc());
        const std::optional<TemporalValue> temporal = temporalFromValue(QVariant(texts[i]), TemporalKind::datetimeTz);
        // A label is expected only for a text that carries an offset of its own; the others must
        // have none, rather than the local zone's offset.
        EXPECT_EQ(found->offsetLabel,
                  temporal && temporal->offset ? std::optional(offsetLabel(temporal->offset)) : std::nullopt);
        ++compared;
    }
    // Most shapes read; the plain forms with their daylight-saving cases did.
    EXPECT_GE(compared, count - 4);
}

TEST_F(CalendarEventRepoTest, ReadsStatusOffsetResourceAndMarkers) {
    const ScopedLocalZone zone("Europe/Berlin");
    // The done column mixes Russian and English words, numbers, padding and NULL to exercise the
    // reading of the status. Row 1 is stored as 14:07 but stands for 12:07 in Berlin, which is why
    // it sorts before the 13:00 row.
    insert("visits", "id, starts_at, done, room",
           "(1, '2024-03-05T14:07:00+03:00', 'Да', 7), (2, '2024-03-05T13:00:00', ' yes ', NULL),"
           "(3, '2024-03-05T14:00:00', 1, NULL), (4, '2024-03-05T15:00:00', 'true', NULL),"
           "(5, '2024-03-05T16:00:00', 'нет', NULL), (6, '2024-03-05T17:00:00', 0, NULL),"
           "(7, '2024-03-05T18:00:00', 'maybe', NULL), (8, '2024-03-05T19:00:00', NULL, NULL)");
    CalendarSourceMeta s = source();
    s.statusField = "done";
    s.resourceField = "room";
    s.allDayField = CalendarSourceMeta::kTimedMarker;
    const QList<CalendarEventProjection> events = load(range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), {s});
    ASSERT_EQ(events.size(), 8);
    // The status has three outcomes. Words and numbers that mean yes or no give true or false,
    // regardless of case in 'Да' and of spaces in ' yes '. 'maybe' and NULL give no value, which
    // must not be confused with false.
    const std::optional<bool> expected[] = {true, true, true, true, false, false, std::nullopt, std::nullopt};
    const qint64 order[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(events[i].recordId, SqlValue(order[i]));
        EXPECT_EQ(events[i].success, expected[i]) << i;
        EXPECT_FALSE(events[i].sourceAllDay);
        EXPECT_EQ(events[i].entityKey, "visits");
    }
    // The label keeps the offset as stored, while the start is shown in the local zone.
    EXPECT_EQ(events[0].offsetLabel, QString("UTC+03:00"));
    EXPECT_EQ(shown(events[0].start), "2024-03-05T12:07:00");
    EXPECT_EQ(events[1].offsetLabel, std::nullopt);
    EXPECT_EQ(events[0].resourceValue, SqlValue(7));
    // An empty room stays null and is not turned into 0 or an empty text.
    EXPECT_TRUE(events[1].resourceValue.isNull());
}

TEST_F(CalendarEventRepoTest, BuildsCardTextsFromTheCardFields) {
    const ScopedLocalZone zone("Europe/Berlin");
    // The three rows lose values step by step: all fields filled, then an empty title and a client
    // without a city, then nothing to show at all.
    insert("visits", "id, starts_at, title, client, all_day",
           "(1, '2024-03-05T10:00:00', 'Check', 1, 1), (5, '2024-03-05T11:00:00', '', 2, 0),"
           "(6, '2024-03-05T12:00:00', NULL, NULL, NULL)");
    CalendarSourceMeta s = source();
    // The card fields replace the source's "{{title}}" template. The plain "client" goes through
    // the lookup and joins name and city, "client.name" reaches a single column of that client,
    // and the fields under label_fields are shown with their label in front.
    s.cardJson =
        R"({"title_fields":["title","client.name"],"subtitle_fields":["client"],)"
        R"("compact_fields":["client.city"],"badge_fields":["all_day","title"],"label_fields":["client","all_day"]})";
    const QList<CalendarEventProjection> events = load(range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), {s}, "ru");
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].title, "Check · Ann");
    EXPECT_EQ(events[0].subtitle, "Client: Ann Oslo");
    EXPECT_EQ(events[0].compactTitle, "Oslo");
    // The booleans are worded in the language passed to the load, here Russian. The title has no
    // label setting and appears bare.
    EXPECT_EQ(events[0].badges, QStringList({"ALL_DAY: Да", "Check"}));
    // The lines gather the fields of the title, subtitle, compact and badge lists in that order,
    // each field once: the title is also a badge but has a single line. The last member is true
    // for the fields named in label_fields.
    EXPECT_EQ(events[0].displayLines, (QList<CalendarEventDisplayLine>{{"Title", "Check", false},
                                                                       {"client.name", "Ann", false},
                                                                       {"Client", "Ann Oslo", true},
                                                                       {"client.city", "Oslo", false},
                                                                       {"ALL_DAY", "Да", true}}));
    // An empty part takes its separator with it, so the title is "bob" and not " · bob". In the
    // same way the empty title adds no badge below.
    EXPECT_EQ(events[1].title, "bob");
    EXPECT_EQ(events[1].subtitle, "Client: bob");
    // No city: the label falls back to the client's id.
    EXPECT_EQ(events[1].compactTitle, "2");
    EXPECT_EQ(events[1].badges, QStringList({"ALL_DAY: Нет"}));
    // Every card value empty: the record id.
    EXPECT_EQ(events[2].title, "6");
    EXPECT_EQ(events[2].compactTitle, "6");
    EXPECT_EQ(events[2].subtitle, "");
    EXPECT_TRUE(events[2].displayLines.isEmpty());

    CalendarEventRepo repo(exec(), m_registry);
    const QList<CalendarEventProjection> counted =
        repo.loadEvents(QString("ru"), range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), viewOf({s}),
                        CalendarEventRepo::LoadOptions{false})
            .events;
    ASSERT_EQ(counted.size(), 3);
    EXPECT_TRUE(counted[0].title.isEmpty());
    EXPECT_TRUE(counted[0].displayLines.isEmpty());
    EXPECT_EQ(counted[0].start, events[0].start);
}

TEST_F(CalendarEventRepoTest, ATableNameWithAQuoteLoadsItsEvents) {
    // The quote has to be doubled wherever the repo puts this name into SQL, including the query
    // that fetches the client label. One unescaped place would end the identifier early and the
    // load would throw.
    createVisits("vis\"its");
    insert("vis\"its", "id, starts_at, title, client", "(1, '2024-03-05T10:00:00', 'Quoted', 3)");
    CalendarSourceMeta s = source("vis\"its");
    s.cardJson = R"({"title_fields":["title"],"subtitle_fields":["client"]})";
    const QList<CalendarEventProjection> events = load(range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), {s});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].title, "Quoted");
    // No "Client: " prefix this time, because this card has no label_fields.
    EXPECT_EQ(events[0].subtitle, "Cid Rome");
}

TEST_F(CalendarEventRepoTest, FormulasAndJoinsAreSelectedUnderTheirNames) {
    // A reference into the registry, so the edits below, including the later replacement of the
    // formula, reach the entity the repo reads.
    EntityMeta& visits = m_registry["visits"];
    visits.fields.append(field("label", FieldType::Text, "Label"));
    // The third member names the join that the formula needs, and {t} stands for the visits table
    // in both the formula and the join. For this row c.name is Ann and the title is Check, which
    // gives "Ann @ Check" under the name label.
    visits.formulas.insert("label", FormulaMeta{"c.name || ' @ ' || {t}.title", std::nullopt, QString("cj")});
    visits.joins.insert("cj", JoinMeta{"LEFT JOIN clients c ON c.id = {t}.client"});
    insert("visits", "id, starts_at, title, client", "(1, '2024-03-05T10:00:00', 'Check', 1)");
    CalendarSourceMeta s = source();
    s.titleTemplate = "[{{label}}]";
    const QList<CalendarEventProjection> events = load(range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), {s});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].title, "[Ann @ Check]");

    // A formula that would write is refused by the authorizer.
    visits.formulas["label"] = FormulaMeta{"(SELECT 1 FROM pragma_table_info('visits'))", std::nullopt, std::nullopt};
    CalendarEventRepo repo(exec(), m_registry);
    // The refusal has to reach the caller as an exception; it does not count as a source to skip.
    EXPECT_THROW(repo.loadEvents(QString("en"), range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), viewOf({s})),
                 SqliteException);
}

TEST_F(CalendarEventRepoTest, SourcesThatCannotLoadAreSkippedOrFailTheLoad) {
    insert("visits", "id, starts_at, title", "(1, '2024-03-05T10:00:00', 'a')");
    CalendarSourceMeta unknown = source("nowhere");
    CalendarSourceMeta unsafeStart = source();
    unsafeStart.startField = "starts-at";
    CalendarSourceMeta fine = source();
    // An entity missing from the registry and a start field with a hyphen in its name each drop
    // their own source quietly. The single event comes from the third one, so a bad source does
    // not stop those after it.
    EXPECT_EQ(load(range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), {unknown, unsafeStart, fine}).size(), 1);

    CalendarSourceMeta missingColumn = source();
    // This name is well formed but no such column exists, so the fault shows only when SQLite
    // prepares the query. The whole load then fails, even though the other source is sound.
    missingColumn.titleTemplate = "{{nothing_here}}";
    CalendarEventRepo repo(exec(), m_registry);
    try {
        repo.loadEvents(QString("en"), range("2024-03-05T00:00:00", "2024-03-06T00:00:00"),
                        viewOf({fine, missingColumn}));
        FAIL() << "the load should fail";
    } catch (const SqliteException& e) {
        // The message has to name the column, so that whoever set up the title template can find
        // the mistake.
        EXPECT_TRUE(e.message().contains("nothing_here")) << e.message().toStdString();
    }
}

class CalendarResourceListTest : public CalendarEventRepoTest {
protected:
    void SetUp() override {
        // Must run first: it opens the database and registers visits, whose lookups are extended
        // below.
        CalendarEventRepoTest::SetUp();
        exec().rawUpdate(
            "CREATE TABLE rooms (id INTEGER PRIMARY KEY, name TEXT, floor INTEGER, code TEXT);"
            "INSERT INTO rooms VALUES (1, 'blue', 2, 'B'), (2, 'Amber', 1, 'A'), (3, NULL, 1, 'C'),"
            "(4, 'Cyan', 2, NULL);");
        // Creates the rule tables. The rules are added through ResourceRuleRepo, which needs them
        // in place.
        ResourceRuleRepo(exec()).ensureSchema();
        EntityMeta rooms = entity("rooms", {field("name"), field("floor", FieldType::Int), field("code")});
        // The key field is code, yet the tests expect the row ids 1 to 4. Room 4 has no code and
        // must still be listed; ids taken from code would show up as -1 below.
        rooms.keyField = "code";
        m_registry.insert("rooms", rooms);
        m_registry["visits"].lookups.append(lookup("room", "rooms", "name"));
    }
    QList<std::pair<qint64, QString>> listed(const CalendarViewMeta& view) {
        QList<std::pair<qint64, QString>> out;
        CalendarEventRepo repo(exec(), m_registry);
        for (const CalendarResourceProjection& r : repo.listResources(view))
            out.append({r.id.toInteger().value_or(-1), r.title});
        return out;
    }
};

TEST_F(CalendarResourceListTest, ListsFromTheResourceRowOrThroughARule) {
    using List = QList<std::pair<qint64, QString>>;
    CalendarViewMeta withRow = viewOf({source()});
    withRow.resource = CalendarResourceMeta{"rooms", "id", "name", QString("floor")};
    // Floor comes first, then title: rooms 3 and 2 are on floor 1, blue and Cyan on floor 2. Room
    // 3 has no name, so it sorts ahead of Amber and takes its id as title.
    EXPECT_EQ(listed(withRow), (List{{3, "3"}, {2, "Amber"}, {1, "blue"}, {4, "Cyan"}}));
    // An order field the entity lacks: by title alone, without case.
    withRow.resource->orderField = QString("nope");
    EXPECT_EQ(listed(withRow), (List{{3, "3"}, {2, "Amber"}, {1, "blue"}, {4, "Cyan"}}));
    withRow.resource->titleField = "missing";
    // A well-formed title field that the entity lacks is tolerated and each room is titled with
    // its id. The name with a space in the next step is not, and empties the list.
    EXPECT_EQ(listed(withRow), (List{{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}}));
    withRow.resource->titleField = "na me";
    EXPECT_TRUE(listed(withRow).isEmpty());

    // Without a resource row the view falls back on the booking rules of its source's entity.
    // There are none yet, so the list starts out empty.
    const CalendarViewMeta throughRule = viewOf({source()});
    EXPECT_TRUE(listed(throughRule).isEmpty());
    ResourceRuleRepo rules(exec());
    // A disabled rule. Its item below has the lowest sort order of all, so it would win if
    // disabled rules were counted.
    const qint64 off = rules.createRule("off", "visits", "starts_at", std::nullopt, std::nullopt, false,
                                        ResourceConflictPolicy::Blocking);
    const qint64 on = rules.createRule("on", "visits", "starts_at", std::nullopt, std::nullopt, true,
                                       ResourceConflictPolicy::Blocking);
    const auto item = [](qint64 rule, const char* entityKey, const char* field, qint64 sortOrder) {
        ResourceRuleItemMeta i;
        i.ruleId = rule;
        i.resourceEntityKey = entityKey;
        i.resourceField = field;
        i.sortOrder = sortOrder;
        return i;
    };
    rules.createRuleItem(item(on, "rooms", "room", 5));
    // The id is kept so that this item can be moved behind the rooms item later.
    const qint64 clients = rules.createRuleItem(item(on, "clients", "client", 1));
    rules.createRuleItem(item(off, "rooms", "room", 0));
    // The rule's first item by sort order names the clients; their lookup
    // label is "name|city", which is no column.
    EXPECT_TRUE(listed(throughRule).isEmpty());
    // With the clients at 9, the rooms item at 5 comes first and the rooms are listed through
    // their lookup label, name.
    rules.updateRuleItem(clients, item(on, "clients", "client", 9));
    // Ordered by the label case-sensitively, which is both order and title.
    EXPECT_EQ(listed(throughRule), (List{{3, "3"}, {2, "Amber"}, {4, "Cyan"}, {1, "blue"}}));

    // The rule also gives events their resource.
    insert("visits", "id, starts_at, room", "(1, '2024-03-05T10:00:00', 4)");
    // The source sets no resource field of its own, so the 4 can only come from the room field of
    // the rule's first item.
    const QList<CalendarEventProjection> events = load(range("2024-03-05T00:00:00", "2024-03-06T00:00:00"), {source()});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].resourceValue, SqlValue(4));
}

}  // namespace
