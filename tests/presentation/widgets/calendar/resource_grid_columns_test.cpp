/*
 * Checks how events are shared out among resource columns. resourceGridColumns builds the columns
 * from the resources and the events of the date, adding an unassigned one at the end when an event
 * needs it, and eventBelongsToResourceColumn then picks the events of a column. Both rest on
 * comparing ids as trimmed text, which the last test checks by itself through sameCalendarId.
 */
#include "presentation/widgets/calendar/resource_grid_columns.h"

#include "calendar_test_events.h"

#include <gtest/gtest.h>

namespace {

const CalendarTimeRange kWorkday{day5(9), day5(18)};
const QList<CalendarResourceProjection> kResources = {{SqlValue(1), QStringLiteral("Room 1")},
                                                      {SqlValue(2), QStringLiteral("Room 2")}};

// The event lasts one hour on 5 March; the default of 10:00 lies inside kWorkday, and an hour
// below 9 puts it before the workday.
CalendarEventProjection withResource(SqlValue resource, const QString& title, int hour = 10) {
    CalendarEventProjection event = timedEvent(day5(hour), day5(hour + 1), title);
    event.resourceValue = std::move(resource);
    return event;
}

// The titles of the events in each column.
QList<QStringList> columnTitles(const QList<ResourceGridColumn>& columns,
                                const QList<CalendarEventProjection>& events) {
    QList<QStringList> titles;
    for (const ResourceGridColumn& column : columns) {
        QStringList inColumn;
        // All events are tried against each column, so one that matched two columns would be
        // listed twice and one that matched none would be missing.
        for (const CalendarEventProjection& event : events)
            if (eventBelongsToResourceColumn(event, column)) inColumn << event.title;
        titles << inColumn;
    }
    return titles;
}

TEST(ResourceGridColumns, EventsGoToTheirResourceOrToUnassigned) {
    const QList<CalendarEventProjection> events = {
        withResource(SqlValue(2), "number 2"),
        withResource(SqlValue(QStringLiteral("2")), "text 2"),
        withResource(SqlValue(QStringLiteral(" 2")), "padded 2"),
        withResource(SqlValue(5), "unknown 5"),
        withResource(SqlValue(QStringLiteral("")), "empty"),
        withResource(SqlValue(), "none"),
        withResource(SqlValue(QStringLiteral("  ")), "blank"),
    };
    // Resource 5 is not in kResources, so its event joins those with a null, empty or blank
    // resource in the third column.
    const QList<ResourceGridColumn> columns = resourceGridColumns(kResources, events, kWorkday, "Unassigned");
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[0].resourceId, SqlValue(1));
    EXPECT_EQ(columns[1].resourceId, SqlValue(2));
    EXPECT_TRUE(columns[2].unassigned);
    EXPECT_EQ(columns[2].title, "Unassigned");
    EXPECT_FALSE(columns[2].resourceId.has_value());
    EXPECT_EQ(columnTitles(columns, events),
              (QList<QStringList>{{}, {"number 2", "text 2", "padded 2"}, {"unknown 5", "empty", "none", "blank"}}));
}

TEST(ResourceGridColumns, UnassignedOnlyWhenAnEventOfTheDatesNeedsIt) {
    struct Case {
        const char* name;
        QList<CalendarEventProjection> events;
        bool unassigned;
    };
    // The date decides, not the working hours: 07:00 on 5 March needs the column although the
    // workday starts at 09:00, while 10:00 on 6 March does not.
    const Case cases[] = {
        {"every event names a resource", {withResource(SqlValue(1), "a"), withResource(SqlValue(" 2"), "b")}, false},
        {"no events", {}, false},
        {"before the workday, same date", {withResource(SqlValue(), "early", 7)}, true},
        {"on another date", {timedEvent(localAt(2024, 3, 6, 10), localAt(2024, 3, 6, 11), "tomorrow")}, false},
    };
    for (const Case& c : cases) {
        const QList<ResourceGridColumn> columns = resourceGridColumns(kResources, c.events, kWorkday, "Unassigned");
        EXPECT_EQ(columns.size(), c.unassigned ? 3 : 2) << c.name;
    }
}

TEST(ResourceGridColumns, IdsCompareAsTrimmedText) {
    struct Case {
        SqlValue a;
        SqlValue b;
        bool same;
    };
    // Null equals null but not the empty text, although events with either value land in the
    // unassigned column.
    const Case cases[] = {
        {SqlValue(7), SqlValue(QStringLiteral("7")), true},
        {SqlValue(QStringLiteral(" 2")), SqlValue(2), true},
        {SqlValue(), SqlValue(), true},
        {SqlValue(), SqlValue(QStringLiteral("")), false},
        {SqlValue(7), SqlValue(8), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameCalendarId(c.a, c.b), c.same)
            << c.a.toText().toStdString() << " / " << c.b.toText().toStdString();
}

}  // namespace
