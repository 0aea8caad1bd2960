/*
 * Compares two ways of loading calendar events for a range: with the window option on and with it
 * off. The fixture fills one table with starts and ends in many stored forms and registers it as
 * an entity; the load helper then runs the repository over a single source with just that option
 * changed. The comparing tests run first without indexes and then after ensureEventIndexes, and
 * expect equal lists, order included. One test reads SQLite's query plan instead, to see that the
 * range and span queries use their indexes.
 */
#include "application/calendar/calendar_event_repo.h"

#include "application/calendar/calendar_repo.h"
#include "application/records/temporal_overlap_window.h"
#include "calendar_test_registry.h"
#include "core/utils/date_helpers.h"
#include "core/utils/scoped_local_zone.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using namespace calendar_test;

// Events read through the range window equal those of the plain read of
// every row with a start, over sources holding every stored form.
class CalendarEventWindowTest : public EncryptedDbTest {
protected:
    // Crosses 25 starts with 10 ends, so ev holds 250 rows when a test begins. Tests that need
    // other rows either delete these first or insert ids above 250, because id is the primary key.
    void SetUp() override {
        EncryptedDbTest::SetUp();
        exec().rawUpdate(
            "CREATE TABLE ev (id INTEGER PRIMARY KEY, title TEXT, starts, ends, day, minutes, kind TEXT);"
            "CREATE TABLE kinds (id INTEGER PRIMARY KEY, starts TEXT);");
        // The registry gives the columns their types, while SQLite keeps what is inserted: starts,
        // ends and day are declared without a type in the table, so text stays text and numbers
        // stay numbers.
        m_registry.insert("ev", entity("ev", {field("title"), field("starts", FieldType::Datetime),
                                              field("ends", FieldType::Datetime), field("day", FieldType::Date),
                                              field("minutes", FieldType::Int), field("kind")}));
        // A join whose table has a column named like the start column.
        m_registry["ev"].joins.insert("k", JoinMeta{"LEFT JOIN kinds k ON k.id = {t}.id"});
        // kind_start has no column in ev; its formula reads k.starts through the join k. Since
        // both tables have a column named starts, a query that joins them and names that column
        // without its table would fail as ambiguous.
        m_registry["ev"].fields.append(field("kind_start"));
        m_registry["ev"].formulas.insert("kind_start", FormulaMeta{"k.starts", std::nullopt, QString("k")});
        // Local times on both sides of the skipped hour and inside it, times with offsets,
        // date-only and day-first forms, padded text, numbers, and values that are no date at all.
        // An offset can move the date: '2024-03-30T23:30:00-09:30' is 09:00 UTC on 31 March, which
        // is 11:00 in Berlin.
        const char* starts[] = {"'2024-03-30T22:30:00'",
                                "'2024-03-31T01:30:00'",
                                "'2024-03-31T02:30:00'",
                                "'2024-03-31T03:30:00'",
                                "'2024-03-31T01:30:00+05:00'",
                                "'2024-03-30T23:30:00-09:30'",
                                "'2024-03-31T00:15:00Z'",
                                "'2024-03-31 04:00'",
                                "'2024-03-31'",
                                "'31.03.2024 10:00'",
                                "'31/03/2024'",
                                "'  2024-03-31T05:00:00 '",
                                "1711846800000",
                                "1711846800000.5",
                                "'2024-10-27T01:30:00'",
                                "'2024-10-27T02:30:00'",
                                "'2024-10-27T02:30:00+01:00'",
                                "'2024-10-26T23:00:00'",
                                "'27.10.2024'",
                                "'2024-03-28T08:00:00'",
                                "'2024-10-24T08:00:00'",
                                "'bogus'",
                                "NULL",
                                "''",
                                "'2024-03-31T12:00:00'"};
        // Each start meets every one of these, so an end may be absent, unreadable or earlier than
        // its start, as '2024-03-01' is for the starts in late March.
        const char* ends[] = {
            "NULL",    "'2024-03-31T03:30:00'", "'2024-03-31T02:00:00'", "'2024-04-02'", "'2024-03-31T09:00:00+05:00'",
            "'later'", "1711850400000",         "'2024-03-31 04:00'",    "'2024-03-01'", "'01.04.2024'"};
        // All rows go into one INSERT. While this string is still empty the first tuple is being
        // written, and that one gets no leading comma.
        QString values;
        int id = 0;
        for (const char* start : starts) {
            for (int variant = 0; variant < 10; ++variant) {
                ++id;
                // %4 appears twice, so day receives the same value as starts. The variant decides
                // the rest: variant 0 gives NULL minutes and kind x, variant 4 gives 180 minutes
                // and kind x, variant 5 gives 225 minutes and kind y. A filter on kind y therefore
                // keeps 7 rows of every 10.
                values += QStringLiteral("%1(%2, '%3', %4, %5, %4, %6, '%7')")
                              .arg(values.isEmpty() ? "" : ",")
                              .arg(id)
                              .arg(QChar(variant % 2 ? 'B' : 'a') + QString::number(id))
                              .arg(QString::fromLatin1(start), QString::fromLatin1(ends[variant]))
                              .arg(variant % 3 == 0 ? "NULL" : QString::number(variant * 45))
                              .arg(variant % 4 == 0 ? "x" : "y");
            }
        }
        exec().rawUpdate("INSERT INTO ev (id, title, starts, ends, day, minutes, kind) VALUES " + values);
        // Every fifth row gets a partner: row 5 joins to 'k5', while rows 1 to 4 get NULL from the
        // LEFT JOIN.
        exec().rawUpdate("INSERT INTO kinds SELECT id, 'k' || id FROM ev WHERE id % 5 = 0");
    }

    // Wraps the source in a view of its own, so two calls with the same range and source differ in
    // the window flag alone. A new repository is built for each call, so no repository object
    // carries over from one load to the next.
    QList<CalendarEventProjection> load(const CalendarRange& range, const CalendarSourceMeta& source, bool window) {
        CalendarViewMeta view;
        view.sources = {source};
        CalendarEventRepo repo(exec(), m_registry);
        CalendarEventRepo::LoadOptions options;
        options.window = window;
        return repo.loadEvents(QString("en"), range, view, options).events;
    }

    // Filled in SetUp and handed to both the repository and ensureEventIndexes, so the two work
    // from the same field and join descriptions.
    MetaRegistry m_registry;
};

// Runs 7 sources over 19 ranges, once without and once with indexes, which makes 266 comparisons
// of full event lists.
TEST_F(CalendarEventWindowTest, WindowGivesTheEventsOfTheWholeTableRead) {
    // Set before any local date is built, since a time without an offset names a moment only
    // together with a zone.
    const ScopedLocalZone zone("Europe/Berlin");
    // The sources differ in how an event gets its length: from nothing, an end column, a duration
    // column or both. The all-day setting is unset, a marker constant or the name of the minutes
    // column. The template includes kind_start, so the joined column is part of what gets
    // compared.
    const auto source = [](const char* start, std::optional<QString> end, std::optional<QString> duration,
                           std::optional<QString> allDay, std::optional<QString> filter) {
        CalendarSourceMeta s;
        s.entityKey = "ev";
        s.startField = start;
        s.endField = end;
        s.durationField = duration;
        s.allDayField = allDay;
        s.filterJson = filter;
        s.titleTemplate = "{{title}} {{kind_start}}";
        return s;
    };
    const CalendarSourceMeta sources[] = {
        source("starts", std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        source("starts", QString("ends"), std::nullopt, std::nullopt, std::nullopt),
        source("starts", QString("ends"), QString("minutes"), std::nullopt,
               QString(R"({"field":"kind","op":"equals","value":"y"})")),
        source("starts", std::nullopt, QString("minutes"), std::nullopt, std::nullopt),
        source("starts", QString("ends"), std::nullopt, CalendarSourceMeta::kAllDayMarker, std::nullopt),
        source("day", QString("ends"), QString("minutes"), std::nullopt, std::nullopt),
        source("starts", std::nullopt, std::nullopt, QString("minutes"), std::nullopt),
    };
    // Days around both daylight-saving changes, and a week and a month.
    QList<CalendarRange> ranges;
    const std::tuple<int, int, int> days[] = {{2024, 3, 29}, {2024, 3, 30},  {2024, 3, 31},  {2024, 4, 1},
                                              {2024, 4, 2},  {2024, 10, 26}, {2024, 10, 27}, {2024, 10, 28}};
    for (const auto& [y, m, d] : days) {
        ranges.append({*DateTimeValue::local(y, m, d), *DateTimeValue::local(y, m, d + 1)});
        // In Berlin the hour from 2 to 3 is skipped on 31 March 2024 and runs twice on 27 October.
        ranges.append({*DateTimeValue::local(y, m, d, 2), *DateTimeValue::local(y, m, d, 3)});
    }
    ranges.append({*DateTimeValue::local(2024, 3, 25), *DateTimeValue::local(2024, 4, 1)});
    ranges.append({*DateTimeValue::local(2024, 10, 1), *DateTimeValue::local(2024, 11, 1)});
    ranges.append({*DateTimeValue::local(2024, 4, 2, 12), *DateTimeValue::local(2024, 4, 2, 13)});

    CalendarViewMeta withIndexes;
    withIndexes.sources = QList<CalendarSourceMeta>(std::begin(sources), std::end(sources));
    int compared = 0;
    // The pass without indexes has to come first, because the indexes stay in the test's database
    // once they are made.
    for (const bool indexed : {false, true}) {
        if (indexed) CalendarRepo(exec()).ensureEventIndexes(withIndexes, m_registry);
        for (const CalendarSourceMeta& s : sources) {
            for (const CalendarRange& range : ranges) {
                const QList<CalendarEventProjection> whole = load(range, s, false);
                // The list read without the window is the reference. List equality also compares
                // positions, so an event in another place fails just as a missing one does.
                EXPECT_EQ(load(range, s, true), whole)
                    << s.startField.toStdString() << " " << s.endField.value_or("-").toStdString() << " "
                    << formatStorageDateTime(range.start).toStdString();
                compared += whole.size();
            }
        }
    }
    // The fixture reaches into the ranges, so equality was shown on events.
    EXPECT_GT(compared, 500);
}

// Ends that look like storage dates but do not read as their date: the
// whole-table read places such a row by its duration (or the default
// length), so the range read must not drop it by its end's text.
TEST_F(CalendarEventWindowTest, EndsThatDoNotReadFallBackToTheDurationInTheRangeRead) {
    const ScopedLocalZone zone("Europe/Berlin");
    // The rows from SetUp go first, so the lists come from this test's rows alone: 12 ends, 3
    // starts and 4 lengths give 144.
    exec().rawUpdate("DELETE FROM ev");
    // Compared as text, '2024-01-01_00:00' sorts before '2024-03-31' and would seem to end before
    // the range. With the start '2024-03-31T08:00:00' and 60 minutes, that row still belongs to 31
    // March. The last three are a regular time earlier than all the starts, NULL, and a plain
    // date.
    const char* ends[] = {"'2024-01-01_00:00'", "'2024-03-01x'",        "'2024-13-45'",      "'2024-00-10'",
                          "'2024-02-99'",       "'2024-03-01_23:00Z'",  "'2024-03-0110:00'", "'2024-03-01 '",
                          "'2024-03-01T'",      "'2024-03-01T10:00:00'", "NULL",             "'2024-04-02'"};
    // Starts before the range; each duration reaches into it or not.
    const char* starts[] = {"'2024-03-28T10:00:00'", "'2024-03-30T23:30:00'", "'2024-03-31T08:00:00'"};
    // From 28 March 10:00, 3000 minutes are 50 hours and end on 30 March at 12:00, short of the
    // first range. 6000 minutes are 100 hours and run into the afternoon of 1 April, across the
    // first two ranges.
    const char* minutes[] = {"NULL", "60", "3000", "6000"};
    int id = 0;
    // The id also forms the title, e1 to e144, so a title in a failure message leads to exactly
    // one row.
    for (const char* end : ends)
        for (const char* start : starts)
            for (const char* length : minutes)
                exec().rawUpdate(QStringLiteral("INSERT INTO ev (id, title, starts, ends, minutes) VALUES "
                                                "(%1, 'e%1', %2, %3, %4)")
                                     .arg(++id)
                                     .arg(QLatin1String(start), QLatin1String(end), QLatin1String(length)));
    const auto source = [](std::optional<QString> duration, std::optional<QString> allDay) {
        CalendarSourceMeta s;
        s.entityKey = "ev";
        s.startField = "starts";
        s.endField = QString("ends");
        s.durationField = duration;
        s.allDayField = allDay;
        s.titleTemplate = "{{title}}";
        return s;
    };
    const CalendarSourceMeta sources[] = {source(QString("minutes"), std::nullopt), source(std::nullopt, std::nullopt),
                                          source(QString("minutes"), CalendarSourceMeta::kTimedMarker)};
    // The third range is reached by long durations too: 3000 minutes from 31 March 08:00 end on 2
    // April at 10:00.
    const CalendarRange ranges[] = {
        {*DateTimeValue::local(2024, 3, 31), *DateTimeValue::local(2024, 4, 1)},
        {*DateTimeValue::local(2024, 4, 1, 12), *DateTimeValue::local(2024, 4, 1, 13)},
        {*DateTimeValue::local(2024, 4, 2), *DateTimeValue::local(2024, 4, 3)},
    };
    CalendarViewMeta view;
    view.sources = QList<CalendarSourceMeta>(std::begin(sources), std::end(sources));
    int shown = 0;
    for (const bool indexed : {false, true}) {
        if (indexed) CalendarRepo(exec()).ensureEventIndexes(view, m_registry);
        for (const CalendarSourceMeta& s : sources) {
            for (const CalendarRange& range : ranges) {
                const QList<CalendarEventProjection> whole = load(range, s, false);
                const QList<CalendarEventProjection> ranged = load(range, s, true);
                // Serves the failure message only. A surplus event or a changed order leaves this
                // list empty and shows in the comparison itself.
                QStringList missing;
                for (const CalendarEventProjection& e : whole)
                    if (!ranged.contains(e)) missing << e.title;
                EXPECT_EQ(ranged, whole) << s.durationField.value_or("-").toStdString() << " "
                                         << formatStorageDateTime(range.start).toStdString() << " missing "
                                         << missing.join(' ').toStdString();
                shown += whole.size();
            }
        }
    }
    // Two empty lists are equal as well, so the loops must also have seen a fair number of events.
    EXPECT_GT(shown, 100);
}

// Looks at the plan rather than at the events, and so notices a query that gives the right result
// by reading the whole table. The indexes must exist before the plan is requested, since SQLite
// can only choose among those it has.
TEST_F(CalendarEventWindowTest, RangeReadUsesTheIndexesOnly) {
    CalendarSourceMeta s;
    s.entityKey = "ev";
    s.startField = "starts";
    s.endField = QString("ends");
    s.titleTemplate = "{{title}} {{kind_start}}";
    s.filterJson = R"({"field":"kind","op":"equals","value":"y"})";
    CalendarViewMeta view;
    view.sources = {s};
    CalendarRepo(exec()).ensureEventIndexes(view, m_registry);
    CalendarEventRepo repo(exec(), m_registry);
    const CalendarRange range{*DateTimeValue::local(2024, 3, 31), *DateTimeValue::local(2024, 4, 1)};
    const auto query = repo.sourceQuery(m_registry["ev"], s, std::nullopt, range);
    // ASSERT ends the test here if there is no query, because the optional is dereferenced right
    // after.
    ASSERT_TRUE(query.has_value());
    QStringList plan;
    for (const SqlRow& row : exec().rawQuery("EXPLAIN QUERY PLAN " + query->sql, query->args))
        plan << row.value("detail").toText();
    // The SQL is appended to the plan, so an index name counts whether the plan or the statement
    // mentions it.
    const QString text = plan.join('\n') + "\n" + query->sql;
    const TemporalOverlapWindow window = CalendarEventRepo::windowOf(m_registry["ev"], s);
    // The range index (the other names begin with its name), the rows in
    // other forms, the rows whose end is in another form.
    EXPECT_TRUE(
        text.contains(QRegularExpression("INDEX " + QRegularExpression::escape(window.rangeIndexName()) + "\\b")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(window.otherFormIndexName())) << text.toStdString();
    EXPECT_TRUE(text.contains(window.openEndIndexName())) << text.toStdString();
    // Matches a scan of the alias t, through an index or not, but no SEARCH line. The word
    // boundary leaves out names that merely begin with t.
    EXPECT_FALSE(text.contains(QRegularExpression("SCAN t\\b"))) << text.toStdString();
    // The span bounding the starts is read from its index.
    const TemporalOverlapWindow::Where spanQuery = window.largestEndSpanQuery();
    QStringList spanPlan;
    for (const SqlRow& row : exec().rawQuery("EXPLAIN QUERY PLAN " + spanQuery.sql, spanQuery.args))
        spanPlan << row.value("detail").toText();
    // Both forms are a lookup in the index. COVERING only adds that the table itself need not be
    // visited.
    EXPECT_TRUE(spanPlan.join('\n').contains("SEARCH ev USING COVERING INDEX " + window.spanIndexName()) ||
                spanPlan.join('\n').contains("SEARCH ev USING INDEX " + window.spanIndexName()))
        << spanPlan.join('\n').toStdString();
}

// A long event shows in every range it crosses: a year-long one in a week
// in its middle, beside short events around that week, with and without
// the indexes.
TEST_F(CalendarEventWindowTest, LongEventShowsInAWeekInItsMiddle) {
    const ScopedLocalZone zone("Europe/Berlin");
    // Ids above 250 keep clear of the SetUp rows, which stay in the table. Because of its offset,
    // 1002 starts on 25 February at 07:00 Berlin time; it ends on 10 March, inside the week. 1003
    // is over on the morning of 25 February.
    exec().rawUpdate(
        "INSERT INTO ev (id, title, starts, ends) VALUES "
        "(1001, 'year', '2023-09-01T08:00:00', '2024-09-01T08:00:00'),"
        "(1002, 'fortnight', '2024-02-25T08:00:00+02:00', '2024-03-10'),"
        "(1003, 'before', '2024-02-25T08:00:00', '2024-02-25T09:00:00')");
    CalendarSourceMeta s;
    s.entityKey = "ev";
    s.startField = "starts";
    s.endField = QString("ends");
    s.titleTemplate = "{{title}}";
    CalendarViewMeta view;
    view.sources = {s};
    const CalendarRange week{*DateTimeValue::local(2024, 3, 4), *DateTimeValue::local(2024, 3, 11)};
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "no indexes");
        if (indexed) CalendarRepo(exec()).ensureEventIndexes(view, m_registry);
        const QList<CalendarEventProjection> events = load(week, s, true);
        EXPECT_EQ(events, load(week, s, false));
        // The lists would also be equal if both reads lost the same event, so the ids are checked
        // by themselves.
        QSet<qint64> ids;
        for (const CalendarEventProjection& event : events) ids.insert(*event.recordId.asInteger());
        EXPECT_TRUE(ids.contains(1001));
        EXPECT_TRUE(ids.contains(1002));
        EXPECT_FALSE(ids.contains(1003));
    }
}

}  // namespace
