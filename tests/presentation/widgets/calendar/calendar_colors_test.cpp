/*
 * Checks how calendar events and the calendar's surfaces get their colours. For events,
 * eventColorSet picks a set from the start, the status and the current time, eventColorsFor turns
 * a set into exact light or dark colours, and eventColors does both in one call. For surfaces,
 * CalendarSurfaceColors::forScheme derives the roles from a theme scheme, which one test changes
 * step by step.
 */
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include "calendar_test_events.h"

#include <gtest/gtest.h>

namespace {

// The status counts only once an event has begun, and an event that starts exactly now has begun:
// with now at 12:00, a failed event at 12:01 is Upcoming and one at 12:00 is Failure. Begun
// without a status gives Neutral.
TEST(CalendarEventColors, AheadIsBlueThenTheStatusDecides) {
    const DateTimeValue now = localAt(2024, 3, 5, 12);
    struct Case {
        const char* name;
        DateTimeValue start;
        std::optional<bool> success;
        EventColorSet set;
    };
    const Case cases[] = {
        {"ahead and failed stays blue", localAt(2024, 3, 5, 12, 1), false, EventColorSet::Upcoming},
        {"ahead and done stays blue", localAt(2024, 3, 5, 12, 1), true, EventColorSet::Upcoming},
        {"starting now is not ahead", now, false, EventColorSet::Failure},
        {"begun and done", localAt(2024, 3, 5, 11), true, EventColorSet::Success},
        {"begun without status", localAt(2024, 3, 5, 11), std::nullopt, EventColorSet::Neutral},
    };
    for (const Case& c : cases) {
        CalendarEventProjection event = timedEvent(c.start, localAt(2024, 3, 5, 13));
        event.success = c.success;
        EXPECT_EQ(eventColorSet(event, now), c.set) << c.name;
    }
    // Once the start has passed, the same event turns red.
    CalendarEventProjection failed = timedEvent(localAt(2024, 3, 5, 12, 1), localAt(2024, 3, 5, 13));
    failed.success = false;
    // At 12:02 the start at 12:01 has passed, so the light failure fill applies.
    EXPECT_EQ(eventColors(failed, false, localAt(2024, 3, 5, 12, 2)).fill, QColor::fromRgba(0xFFFFEEF0));
    // At 12:00 the same event is still ahead and takes the upcoming fill, here the dark one.
    EXPECT_EQ(eventColors(failed, true, now).fill, QColor::fromRgba(0xFF10253F));
}

TEST(CalendarEventColors, EachSetHasItsLightAndDarkColours) {
    struct Case {
        EventColorSet set;
        bool dark;
        // Written as 0xAARRGGBB, so the leading FF makes each colour opaque.
        QRgb fill, border, text, secondary;
    };
    const Case cases[] = {
        {EventColorSet::Upcoming, false, 0xFFEFF6FF, 0xFFBFDBFE, 0xFF1D4E89, 0xFF5B7FA8},
        {EventColorSet::Success, true, 0xFF102B1A, 0xFF2E6B42, 0xFFD8F3DF, 0xFFA5C9AF},
        {EventColorSet::Failure, false, 0xFFFFEEF0, 0xFFF2B8C0, 0xFF7A2631, 0xFF9A5961},
        {EventColorSet::Neutral, false, 0xFFFFFFFF, 0xFFE2E5EA, 0xFF20242A, 0xFF6B7280},
        {EventColorSet::Neutral, true, 0xFF1D222A, 0xFF3B4654, 0xFFE6EAF0, 0xFFAAB3C0},
    };
    for (const Case& c : cases) {
        const EventColors colors = eventColorsFor(c.set, c.dark);
        EXPECT_EQ(colors, (EventColors{QColor::fromRgba(c.fill), QColor::fromRgba(c.border), QColor::fromRgba(c.text),
                                       QColor::fromRgba(c.secondary)}))
            << int(c.set) << " dark " << c.dark;
    }
}

// The scheme is built up in three stages: dark with only the base colours, dark with the container
// colours too, then light. Each stage reuses what the earlier ones set.
TEST(CalendarSurfaceColors, DarkRolesFallBackWhenTheThemeLacksContainerColours) {
    CalendarThemeScheme scheme;
    scheme.dark = true;
    scheme.surface = QColor(0x10, 0x10, 0x12);
    scheme.onSurface = QColor(0xEE, 0xEE, 0xEE);
    scheme.onBackground = QColor(0xDD, 0xDD, 0xDD);
    const CalendarSurfaceColors bare = CalendarSurfaceColors::forScheme(scheme);
    // Without container colours the three fills share the surface colour, the border takes
    // onBackground and the muted text onSurface.
    EXPECT_EQ(bare.headerFill, scheme.surface);
    EXPECT_EQ(bare.cellFill, scheme.surface);
    EXPECT_EQ(bare.secondDateFill, scheme.surface);
    EXPECT_EQ(bare.border, scheme.onBackground);
    EXPECT_EQ(bare.mutedText, scheme.onSurface);
    // QColor keeps alpha as an integer, so 0.62 comes back only approximately.
    EXPECT_NEAR(bare.faintText.alphaF(), 0.62, 0.01);
    EXPECT_EQ(bare.accentFill, QColor::fromRgba(0xFF17331C));

    // Five different colours, so that a role reading the wrong field would show.
    scheme.surfaceContainerLowest = QColor(1, 1, 1);
    scheme.surfaceContainerLow = QColor(2, 2, 2);
    scheme.surfaceContainerHighest = QColor(3, 3, 3);
    scheme.outlineVariant = QColor(4, 4, 4);
    scheme.onSurfaceVariant = QColor(5, 5, 5);
    const CalendarSurfaceColors full = CalendarSurfaceColors::forScheme(scheme);
    EXPECT_EQ(full.headerFill, QColor(1, 1, 1));
    EXPECT_EQ(full.cellFill, QColor(2, 2, 2));
    EXPECT_EQ(full.secondDateFill, QColor(3, 3, 3));
    EXPECT_EQ(full.border, QColor(4, 4, 4));
    EXPECT_EQ(full.mutedText, QColor(5, 5, 5));

    // The container colours stay set, yet the light header fill and border are fixed values; the
    // cell fill still follows the scheme's surface.
    scheme.dark = false;
    const CalendarSurfaceColors light = CalendarSurfaceColors::forScheme(scheme);
    EXPECT_EQ(light.headerFill, QColor::fromRgba(0xFFF8F9FC));
    EXPECT_EQ(light.cellFill, scheme.surface);
    EXPECT_EQ(light.border, QColor::fromRgba(0xFFE2E5EE));
    EXPECT_NEAR(light.faintText.alphaF(), 0.64, 0.01);
}

}  // namespace
