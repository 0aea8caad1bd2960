/*
 * Tests the SQL conditions that TemporalOverlapWindow builds to find rows that may overlap a time
 * range, together with its indexes. Each test creates its tables, runs the window's index
 * statements and then either reads ids through the condition or asks SQLite for its query plan.
 * The large test judges the result against a reading of the same rows in C++: a missing overlap is
 * an error, while extra rows are accepted unless they lie clearly outside the range. Times without
 * an offset depend on the local zone, so the zone is set before range and rows are read.
 */
#include "application/records/temporal_overlap_window.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"
#include "data/sqlite/sql_quote.h"
#include "core/utils/scoped_local_zone.h"
#include "support/db_test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>
#include <set>

namespace {

// Microseconds, the unit of the epoch values here. A day comes to 86,400,000,000 and needs 64
// bits.
constexpr qint64 kMinute = 60'000'000;
constexpr qint64 kDay = 24 * 60 * kMinute;

// The yardstick for the SQL: the moment a stored value stands for, or nothing if it cannot be read
// as a time. For text without an offset the answer changes with the local zone in force.
std::optional<qint64> momentOf(const SqlValue& value) {
    const auto temporal = temporalFromValue(value.toVariant());
    if (!temporal) return std::nullopt;
    return temporal->instant.microsecondsSinceEpoch();
}

// The wall time written in one of the stored forms; `form` picks it.
SqlValue written(const DateTimeValue& wall, int form) {
    const QString date = formatStorageDate(wall);
    const QString dateTime = formatStorageDateTime(wall);
    // For 5 March 2024, 10:00, form 0 is 2024-03-05, form 1 is 2024-03-05T10:00:00 and form 2 is
    // 2024-03-05 10:00.
    switch (form) {
    case 0: return SqlValue(date);
    case 1: return SqlValue(dateTime);
    // Skips the ten characters of the date and the separator, then takes hours and minutes.
    case 2: return SqlValue(date + QLatin1Char(' ') + dateTime.mid(11, 5));
    // The offset is attached without shifting the clock time, so the moment moves: 10:00+14:00 is
    // 20:00 UTC on the day before, and 10:00-11:30 is 21:30 UTC. The date in the text can thus
    // differ from the date of the moment.
    case 3: return SqlValue(dateTime + QStringLiteral("+14:00"));
    case 4: return SqlValue(dateTime + QStringLiteral("-11:30"));
    case 5: return SqlValue(dateTime + QLatin1Char('Z'));
    // Milliseconds as an integer; the next form stores them as a real number with a fraction, so
    // both numeric storage classes occur.
    case 6: return SqlValue(wall.microsecondsSinceEpoch() / 1000);
    case 7: return SqlValue(wall.toLocal().microsecondsSinceEpoch() / 1000.0 + 0.25);
    case 8:
        // Day first, as in 05.03.2024: compared as text, such values do not sort by time.
        return SqlValue(QStringLiteral("%1.%2.%3")
                            .arg(wall.day(), 2, 10, QLatin1Char('0'))
                            .arg(wall.month(), 2, 10, QLatin1Char('0'))
                            .arg(wall.year()));
    // The surrounding spaces keep the text readable as a time but push it out of the storage form,
    // since it no longer begins with a digit.
    default: return SqlValue(QStringLiteral("  ") + dateTime + QStringLiteral(" "));
    }
}
// Cases 0 to 8 and the default; a new case has to raise this number, or it is never drawn.
constexpr int kForms = 10;

// Looks only at the first ten characters, which must read as dddd-dd-dd. Forms 0 to 5 pass,
// offsets included; numbers, the day-first form and the padded text do not.
bool inStorageForm(const SqlValue& value) {
    const QString* text = value.textIf();
    if (!text || text->size() < 10) return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!text->at(i).isDigit()) return false;
    return text->at(4) == QLatin1Char('-') && text->at(7) == QLatin1Char('-');
}

}  // namespace

class TemporalOverlapWindowTest : public EncryptedDbTest {
protected:
    // 600 rows over three resources across a spring and an autumn week,
    // every start and end written in one of the stored forms (some ends
    // before their start or missing), durations of 0 to 600 minutes.
    void fill() {
        // starts, ends and dur are declared without a type, so SQLite applies no conversion and
        // keeps text, integers and reals as they were bound.
        exec().rawUpdate(
            QStringLiteral("CREATE TABLE booking (id INTEGER PRIMARY KEY, res INTEGER, starts, ends, dur)"));
        // The fixed seed gives the same rows in each run. An added or moved draw changes all rows
        // after it.
        std::mt19937 random(61);
        const DateTimeValue base = *DateTimeValue::local(2024, 3, 20);
        for (int i = 1; i <= 600; ++i) {
            // Whole minutes within 240 days of 20 March, which reaches to the middle of November
            // and so covers both clock changes.
            const qint64 offset = static_cast<qint64>(random() % (240 * 24 * 60)) * kMinute;
            const DateTimeValue wall =
                *DateTimeValue::fromMicrosecondsSinceEpoch(base.microsecondsSinceEpoch() + offset, false);
            const int startForm = static_cast<int>(random() % kForms);
            // From -360 to 3959 minutes, so about one end in twelve lies before its start.
            const qint64 length = static_cast<qint64>(random() % (3 * 24 * 60)) * kMinute - 6 * 60 * kMinute;
            const DateTimeValue endWall =
                *DateTimeValue::fromMicrosecondsSinceEpoch(wall.microsecondsSinceEpoch() + length, false);
            // One value more than there are forms: drawing kForms leaves the end NULL.
            const int endForm = static_cast<int>(random() % (kForms + 1));
            exec().rawInsert(
                QStringLiteral("INSERT INTO booking VALUES (?, ?, ?, ?, ?)"),
                {i, static_cast<int>(1 + random() % 3), written(wall, startForm),
                 endForm == kForms ? SqlValue() : written(endWall, endForm), static_cast<int>(random() % 601)});
            // Kept as read back from the table, so the C++ reading starts from the same stored
            // values as the SQL.
            m_rows.push_back(exec().rawQuery(QStringLiteral("SELECT * FROM booking WHERE id = ?"), {i}).front());
        }
    }

    // The largest span of the window's table, as the window's own query
    // reads it; none without the span indexes.
    std::optional<double> spanOf(const TemporalOverlapWindow& window, const SqlValue& res) {
        // Without an end column or the span indexes there is no span to ask for, and where() then
        // gets no such bound.
        if (!window.columns().spanIndexes || !window.columns().end) return std::nullopt;
        const TemporalOverlapWindow::Where query = window.largestEndSpanQuery(res);
        // If the query finds no span, its value is taken as zero days.
        return exec().rawQuery(query.sql, query.args).front().at(0).toReal().value_or(0.0);
    }

    std::set<qint64> read(const TemporalOverlapWindow& window, const DateTimeValue& from, const DateTimeValue& to,
                          const SqlValue& res, std::optional<double> largest) {
        return idsOf(window.where(from, to, res, largest, spanOf(window, res)));
    }

    std::set<qint64> idsOf(const TemporalOverlapWindow::Where& where) {
        std::set<qint64> ids;
        for (const SqlRow& row :
             exec().rawQuery(QStringLiteral("SELECT id FROM booking WHERE ") + where.sql, where.args))
            ids.insert(*row.value(QStringLiteral("id")).asInteger());
        return ids;
    }

    std::vector<SqlRow> m_rows;
};

// Every row whose reading meets the range comes back, whatever its stored
// form and whatever the local zone; storage-form rows on dates well away
// from the range do not.
TEST_F(TemporalOverlapWindowTest, ReadsEveryRowThatCanMeetTheRangeAndLeavesFarRowsOut) {
    const struct {
        const char* name;
        bool end;
        bool duration;
        // Starts bounded by the largest span from start to end.
        bool span;
    } shapes[] = {
        {"end column", true, false, false},
        {"duration", false, true, false},
        {"end column and duration", true, true, false},
        {"start only", false, false, false},
        {"end column, span", true, false, true},
        {"end column and duration, span", true, true, true},
    };
    const struct {
        const char* zone;
        int month, day, hour, minutes;
    } ranges[] = {
        {"UTC", 4, 10, 9, 60},
        {"Europe/Berlin", 3, 31, 1, 180},   // across the spring change
        {"Europe/Berlin", 10, 27, 1, 240},  // across the autumn change
        {"Pacific/Kiritimati", 6, 1, 23, 30},
        {"America/Adak", 11, 1, 0, 2 * 24 * 60},
    };
    fill();
    for (const auto& shape : shapes) {
        // The window is told of the end column but not of the duration, which is passed with each
        // query as the largest possible length.
        TemporalOverlapWindow window({QStringLiteral("booking"), QStringLiteral("starts"),
                                      shape.end ? std::optional<QString>(QStringLiteral("ends")) : std::nullopt,
                                      QStringLiteral("res"), std::nullopt, std::nullopt, shape.span});
        // All shapes share one table, so from the second shape on the statements can meet indexes
        // that already exist.
        for (const QString& statement : window.ensureIndexStatements()) exec().rawUpdate(statement);
        for (const auto& range : ranges) {
            SCOPED_TRACE(std::string(shape.name) + " in " + range.zone + " on " + std::to_string(range.month) + "-" +
                         std::to_string(range.day));
            // Comes after the rows are stored: the same text then stands for another moment in
            // each zone, while table and indexes stay as they are.
            ScopedLocalZone zone(range.zone);
            const DateTimeValue from = *DateTimeValue::local(2024, range.month, range.day, range.hour);
            // Adds elapsed time, not clock time: 180 minutes from 01:00 over Berlin's spring
            // change end at 05:00 on the clock.
            const DateTimeValue to = *DateTimeValue::fromMicrosecondsSinceEpoch(
                from.microsecondsSinceEpoch() + range.minutes * kMinute, false);
            const qint64 fromAt = from.microsecondsSinceEpoch();
            const qint64 toAt = to.microsecondsSinceEpoch();
            for (const int res : {1, 2, 3}) {
                // 600 minutes is the upper limit of the durations that fill() draws, so no row
                // lasts longer than the bound says.
                const std::set<qint64> got =
                    read(window, from, to, SqlValue(res), shape.duration ? std::optional<double>(600) : std::nullopt);
                // Counts the rows for which absence was really checked. The checks after the loop
                // demand more than zero, or those expectations could pass without being tried.
                int far = 0;
                int early = 0;
                // Measured in days, possibly with a fraction. Below, 3 is added before the
                // fraction is cut off, so a span of 2.7 demands a start more than 5 days before
                // the range.
                const std::optional<double> span = spanOf(window, SqlValue(res));
                for (const SqlRow& row : m_rows) {
                    if (row.value(QStringLiteral("res")) != SqlValue(res)) continue;
                    const qint64 id = *row.value(QStringLiteral("id")).asInteger();
                    const std::optional<qint64> start = momentOf(row.value(QStringLiteral("starts")));
                    ASSERT_TRUE(start.has_value()) << id;
                    std::optional<qint64> end;
                    if (shape.end) {
                        const auto written = momentOf(row.value(QStringLiteral("ends")));
                        // An end at or before the start counts as no end, just like a missing one;
                        // the duration then takes its place where the shape has one.
                        if (written && *written > *start) end = written;
                    }
                    if (!end && shape.duration) end = *start + *row.value(QStringLiteral("dur")).asInteger() * kMinute;
                    // With neither end nor duration nothing limits a row's length, so each row
                    // that starts before the end of the range has to be found.
                    const bool bounded = shape.end || shape.duration;
                    // Touching is not overlapping: a row that starts exactly at the end of the
                    // range, or ends exactly at its start, does not meet it.
                    const bool meets = *start < toAt && (!bounded || (end && *end > fromAt));
                    // Nothing is said of the other rows here, because the condition may return
                    // more than the exact overlaps.
                    if (meets) {
                        EXPECT_TRUE(got.count(id)) << "row " << id << " is missing";
                    }
                    const SqlValue& storedStart = row.value(QStringLiteral("starts"));
                    // Offsets and zones can move a moment by many hours against the date in its
                    // text, so absence is demanded only beyond three days.
                    if (inStorageForm(storedStart) && *start > toAt + 3 * kDay) {
                        ++far;
                        EXPECT_FALSE(got.count(id)) << "row " << id << " starts days after the range";
                    }
                    // Stored both in storage form, starting well before the
                    // range by more than the largest span: it ended before.
                    if (span && inStorageForm(storedStart) && inStorageForm(row.value(QStringLiteral("ends"))) &&
                        (!shape.duration || *start < fromAt - 600 * kMinute - 3 * kDay) &&
                        *start < fromAt - static_cast<qint64>(*span + 3) * kDay) {
                        ++early;
                        EXPECT_FALSE(got.count(id)) << "row " << id << " ended long before the range";
                    }
                }
                EXPECT_GT(far, 0);
                if (span) {
                    EXPECT_GT(early, 0);
                }
            }
        }
    }
}

// With an end column or a largest duration the rows that ended long before
// the range stay out too.
TEST_F(TemporalOverlapWindowTest, LeavesOutRowsThatEndedLongBefore) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE booking (id INTEGER PRIMARY KEY, res INTEGER, starts, ends, dur)"));
    exec().rawUpdate(
        QStringLiteral("INSERT INTO booking VALUES (1, 1, '2024-01-05T10:00:00', '2024-01-05T11:00:00', 60),"
                       " (2, 1, '2024-01-05T10:00:00', '2024-01-20T11:00:00', 60),"  // runs into the range
                       " (3, 1, '2024-01-05T10:00:00', '05.01.2024', 60),"           // an end in another form
                       " (4, 1, '2024-01-05T10:00:00', NULL, 60),"
                       " (5, 1, '05.01.2024', '2024-01-05T11:00:00', 60),"             // a start in another form
                       " (6, 2, '2024-01-20T10:00:00', '2024-01-20T11:00:00', 60)"));  // another resource
    // Row 2 ends at 11:00 that day and is the only row of resource 1 whose stored end reaches into
    // the range.
    const DateTimeValue from = *DateTimeValue::utc(2024, 1, 20, 9);
    const DateTimeValue to = *DateTimeValue::utc(2024, 1, 20, 12);
    const struct {
        const char* name;
        bool end;
        std::optional<double> largest;
        std::set<qint64> expected;
        // The span the starts are bounded by: the table's (row 2's fifteen
        // days) read by the window's query, or one given.
        bool span = false;
        // Goes to where() as it stands, so that a case can claim a span smaller than the table's.
        std::optional<double> givenSpan = std::nullopt;
    } cases[] = {
        {"end column", true, std::nullopt, {2, 3, 4, 5}},
        {"end column, the table's span", true, std::nullopt, {2, 3, 4, 5}, true},
        {"end column and duration, the table's span", true, 60.0, {2, 3, 4, 5}, true},
        {"a span well short of row 2's leaves it out", true, std::nullopt, {3, 4, 5}, true, 12.0},
        {"the duration keeps what the short span leaves out", true, 16.0 * 24 * 60, {1, 2, 3, 4, 5}, true, 0.0},
        {"largest duration", false, 60.0, {5}},
        {"both: the end or the duration may reach", true, 60.0, {2, 3, 4, 5}},
        {"a duration that reaches into the range", false, 15.0 * 24 * 60, {1, 2, 3, 4, 5}},
        {"no bound", false, std::nullopt, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporalOverlapWindow window({QStringLiteral("booking"), QStringLiteral("starts"),
                                      c.end ? std::optional<QString>(QStringLiteral("ends")) : std::nullopt,
                                      QStringLiteral("res"), std::nullopt, std::nullopt, c.span});
        for (const QString& statement : window.ensureIndexStatements()) exec().rawUpdate(statement);
        // A given span bypasses read(), which would put the table's own span in its place.
        if (c.givenSpan) {
            EXPECT_EQ(idsOf(window.where(from, to, SqlValue(1), c.largest, c.givenSpan)), c.expected);
        } else {
            EXPECT_EQ(read(window, from, to, SqlValue(1), c.largest), c.expected);
        }
    }
}

// SQLite reads the two index ranges, with and without an equality column,
// also when the statement adds conditions of its own, on columns outside
// the indexes too, and when it names the table by an alias beside a joined
// table with columns of the same names.
TEST_F(TemporalOverlapWindowTest, QueriesReadThroughBothIndexes) {
    const DateTimeValue from = *DateTimeValue::utc(2024, 1, 20, 9);
    const DateTimeValue to = *DateTimeValue::utc(2024, 1, 20, 12);
    const struct {
        const char* name;
        std::optional<QString> end;
        std::optional<QString> equality;
        std::optional<double> largest;
        // A condition on a column that no index holds.
        bool onNote;
        std::optional<QString> alias;
        // Starts bounded by the span: a third range, over the rows whose
        // end is in another form.
        bool span = false;
    } cases[] = {
        {"resource and end", QStringLiteral("ends"), QStringLiteral("res"), std::nullopt, false, std::nullopt},
        {"resource and duration", std::nullopt, QStringLiteral("res"), 90.0, false, std::nullopt},
        {"calendar with end", QStringLiteral("ends"), std::nullopt, std::nullopt, false, std::nullopt},
        {"calendar with a default length", std::nullopt, std::nullopt, 30.0, false, std::nullopt},
        {"calendar with end, note", QStringLiteral("ends"), std::nullopt, std::nullopt, true, std::nullopt},
        {"calendar with a default length, note", std::nullopt, std::nullopt, 30.0, true, std::nullopt},
        {"resource and end, note", QStringLiteral("ends"), QStringLiteral("res"), std::nullopt, true, std::nullopt},
        {"calendar with end, alias", QStringLiteral("ends"), std::nullopt, std::nullopt, true, QStringLiteral("b")},
        {"resource and duration, alias", std::nullopt, QStringLiteral("res"), 90.0, true, QStringLiteral("b")},
        {"calendar with end, span", QStringLiteral("ends"), std::nullopt, std::nullopt, false, std::nullopt, true},
        {"calendar with end and a default length, span, note, alias", QStringLiteral("ends"), std::nullopt, 30.0, true,
         QStringLiteral("b"), true},
        {"resource and end, span, note", QStringLiteral("ends"), QStringLiteral("res"), std::nullopt, true,
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the table drops its indexes too, so the planner can choose only among those of
        // the current case. The tables stay empty, since a plan is made without reading rows.
        exec().rawUpdate(
            QStringLiteral("DROP TABLE IF EXISTS booking; CREATE TABLE booking (id INTEGER PRIMARY KEY, "
                           "res INTEGER, starts, ends, note TEXT);"
                           "DROP TABLE IF EXISTS other; CREATE TABLE other (id INTEGER PRIMARY KEY, "
                           "res INTEGER, starts, ends, note TEXT);"));
        TemporalOverlapWindow window(
            {QStringLiteral("booking"), QStringLiteral("starts"), c.end, c.equality, std::nullopt, c.alias, c.span});
        for (const QString& statement : window.ensureIndexStatements()) exec().rawUpdate(statement);
        // The span is a made-up 2.0 days, as an empty table has none to offer.
        const TemporalOverlapWindow::Where where =
            window.where(from, to, SqlValue(1), c.largest, c.span ? std::optional<double>(2.0) : std::nullopt);
        // Arguments follow the order of the question marks: the window's own first, then 7 for the
        // id, then the note if there is one.
        SqlArgs args = where.args;
        args.push_back(SqlValue(7));
        // other has the same column names, so a column that the condition left without its alias
        // would be ambiguous and the statement would fail.
        const QString table =
            c.alias ? QStringLiteral("booking b JOIN other o ON o.id = b.id") : QStringLiteral("booking");
        const QString prefix = c.alias ? QStringLiteral("b.") : QString();
        QString sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM ") + table + QStringLiteral(" WHERE ") +
                      where.sql + QStringLiteral(" AND ") + prefix + QStringLiteral("\"starts\" IS NOT NULL AND ") +
                      prefix + QStringLiteral("id <> ?");
        if (c.onNote) {
            sql += QStringLiteral(" AND ") + prefix + QStringLiteral("note = ?");
            args.push_back(SqlValue(QStringLiteral("x")));
        }
        QStringList plan;
        for (const SqlRow& row : exec().rawQuery(sql, args)) plan << row.value(QStringLiteral("detail")).toText();
        const QString text = plan.join(QLatin1Char('\n'));
        // The other indexes' names begin with the range index's.
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("INDEX ") + QRegularExpression::escape(window.rangeIndexName()) + QStringLiteral("\\b"))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(window.otherFormIndexName())) << text.toStdString();
        // Only booking and its alias are looked for; how the joined table is read does not matter
        // here.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("SCAN (booking|b)\\b")))) << text.toStdString();
        if (!c.span) continue;
        EXPECT_TRUE(text.contains(window.openEndIndexName())) << text.toStdString();
        // The largest span comes from its index alone.
        const TemporalOverlapWindow::Where spanQuery = window.largestEndSpanQuery(SqlValue(1));
        QStringList spanPlan;
        for (const SqlRow& row : exec().rawQuery(QStringLiteral("EXPLAIN QUERY PLAN ") + spanQuery.sql, spanQuery.args))
            spanPlan << row.value(QStringLiteral("detail")).toText();
        const QString spanText = spanPlan.join(QLatin1Char('\n'));
        // SEARCH means that SQLite goes straight to a part of the index; a SCAN would walk through
        // all of it.
        EXPECT_TRUE(spanText.contains(QStringLiteral("SEARCH booking USING ")) &&
                    spanText.contains(window.spanIndexName()))
            << spanText.toStdString();
    }
}

// Names are quoted wherever they stand, and index names of different tables
// and columns never meet even when their parts join to the same text.
TEST_F(TemporalOverlapWindowTest, QuotesNamesAndKeepsIndexNamesApart) {
    // Joined with an underscore, a_b with c and a with b_c both give a_b_c, so names built by
    // joining alone would collide.
    exec().rawUpdate(QStringLiteral("CREATE TABLE \"a_b\" (\"c\" TEXT, \"x\" TEXT)"));
    exec().rawUpdate(QStringLiteral("CREATE TABLE \"a\" (\"b_c\" TEXT, \"x\" TEXT)"));
    // The doubled quote stands for a single one inside the name, which is how the window receives
    // it below, unquoted.
    exec().rawUpdate(QStringLiteral("CREATE TABLE \"bo\"\"ok ing\" (\"st\"\"art\" TEXT, \"re s\" TEXT)"));
    const TemporalOverlapWindow first({QStringLiteral("a_b"), QStringLiteral("c"), std::nullopt, std::nullopt});
    const TemporalOverlapWindow second({QStringLiteral("a"), QStringLiteral("b_c"), std::nullopt, std::nullopt});
    const TemporalOverlapWindow odd(
        {QStringLiteral("bo\"ok ing"), QStringLiteral("st\"art"), std::nullopt, QStringLiteral("re s")});
    EXPECT_NE(first.rangeIndexName(), second.rangeIndexName());
    for (const TemporalOverlapWindow* window : {&first, &second, &odd}) {
        for (const QString& statement : window->ensureIndexStatements()) exec().rawUpdate(statement);
        // Both names must be found exactly as the window reports them. The count of 2 also shows
        // that they differ from each other.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN (?, ?)"),
                         {window->rangeIndexName(), window->otherFormIndexName()}),
                  SqlValue(2));
    }
    // The start at 10:00 lies between 09:00 and 11:00, so the row comes back only if the condition
    // quotes both odd column names correctly.
    exec().rawInsert(QStringLiteral("INSERT INTO \"bo\"\"ok ing\" VALUES ('2024-01-20T10:00:00', 'r')"), {});
    const TemporalOverlapWindow::Where where =
        odd.where(*DateTimeValue::utc(2024, 1, 20, 9), *DateTimeValue::utc(2024, 1, 20, 11), SqlValue("r"));
    EXPECT_EQ(exec().rawQuery(QStringLiteral("SELECT * FROM \"bo\"\"ok ing\" WHERE ") + where.sql, where.args).size(),
              1u);
}
