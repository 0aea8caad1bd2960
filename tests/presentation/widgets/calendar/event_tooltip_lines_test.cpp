/*
 * Feeds a table of events to eventTooltipLines and compares the returned list whole, so a missing,
 * repeated or misplaced line fails alike. The cases share one 09:00-10:00 event and vary its
 * all-day flag, title, subtitle, display lines and the fallback text.
 */
#include "presentation/widgets/calendar/event_tooltip_lines.h"

#include "calendar_test_events.h"

#include <gtest/gtest.h>

namespace {

TEST(EventTooltipLines, ListsEachTextOnceInItsOrder) {
    const auto line = [](const char* label, const char* value, bool showLabel) {
        return CalendarEventDisplayLine{QString::fromUtf8(label), QString::fromUtf8(value), showLabel};
    };
    struct Case {
        const char* name;
        bool allDay;
        QString title;
        QString subtitle;
        QList<CalendarEventDisplayLine> lines;
        QString fallback;
        QStringList expected;
    };
    // The first line is the time for a timed event and the trimmed title for an all-day one, so
    // "Visit" appears in no timed result. Texts are compared after trimming: " Room " with " 4 "
    // repeats "Room" with "4", and one "4" remains. The fallback is added while there is at most
    // one line, without that comparison, hence "Clinic" twice in the last case; a blank fallback
    // adds nothing.
    const Case cases[] = {
        {"timed, nothing else, full tile", false, "Visit", "", {}, "Clinic", {"09:00-10:00", "Clinic"}},
        {"timed, nothing else, compact tile", false, "Visit", "", {}, "", {"09:00-10:00"}},
        {"all day starts with the title", true, " Visit ", "", {}, "", {"Visit"}},
        {"all day, nothing at all", true, " ", "", {}, " ", {}},
        {"repeated lines and subtitle listed once",
         false,
         "Visit",
         "Room 4",
         {line("Room", "4", false), line(" Room ", " 4 ", false), line("", "Room 4", false)},
         "Clinic",
         {"09:00-10:00", "4", "Room 4"}},
        {"shown label without value keeps its colon",
         false,
         "Visit",
         "",
         {line(" Doctor ", "  ", true)},
         "",
         {"09:00-10:00", "Doctor:"}},
        {"shown empty label gives the bare value",
         false,
         "Visit",
         "",
         {line(" ", " Ivanov ", true)},
         "",
         {"09:00-10:00", "Ivanov"}},
        {"fallback only beside a single line", false, "Visit", "Room 4", {}, "Clinic", {"09:00-10:00", "Room 4"}},
        {"fallback not compared with the lines",
         true,
         "",
         "",
         {line("", "Clinic", false)},
         "Clinic",
         {"Clinic", "Clinic"}},
    };
    for (const Case& c : cases) {
        CalendarEventProjection event = timedEvent(localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 10), c.title);
        event.allDay = c.allDay;
        event.subtitle = c.subtitle;
        event.displayLines = c.lines;
        EXPECT_EQ(eventTooltipLines(kRussian, event, c.fallback), c.expected) << c.name;
    }
}

}  // namespace
