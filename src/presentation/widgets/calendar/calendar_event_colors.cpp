/*
 * Picks an event's tile colours in two steps: the event and the current time give a colour set,
 * then the set and the theme's brightness give four fixed colours. Neither step keeps state, so a
 * tile's set changes only when it is asked for again with a later time or a new status.
 */
#include "presentation/widgets/calendar/calendar_event_colors.h"

#include "application/calendar/calendar_periods.h"

EventColorSet eventColorSet(const CalendarEventProjection& event, const DateTimeValue& now) {
    if (isBefore(now, event.start)) return EventColorSet::Upcoming;
    // An empty status must be caught here, before the dereference below.
    if (!event.success) return EventColorSet::Neutral;
    return *event.success ? EventColorSet::Success : EventColorSet::Failure;
}

EventColors eventColorsFor(EventColorSet set, bool dark) {
    // Values are alpha, red, green, blue; the four in a set follow the field order of EventColors.
    const auto c = [](QRgb rgb) { return QColor::fromRgba(rgb); };
    switch (set) {
    case EventColorSet::Upcoming:
        return dark ? EventColors{c(0xFF10253F), c(0xFF275174), c(0xFFDCEBFF), c(0xFF9CB7D8)}
                    : EventColors{c(0xFFEFF6FF), c(0xFFBFDBFE), c(0xFF1D4E89), c(0xFF5B7FA8)};
    case EventColorSet::Success:
        return dark ? EventColors{c(0xFF102B1A), c(0xFF2E6B42), c(0xFFD8F3DF), c(0xFFA5C9AF)}
                    : EventColors{c(0xFFEAF7EE), c(0xFFB9E2C5), c(0xFF1F5C35), c(0xFF4E7B5C)};
    case EventColorSet::Failure:
        return dark ? EventColors{c(0xFF3A1219), c(0xFF7A3340), c(0xFFFFDDE2), c(0xFFD9A3AB)}
                    : EventColors{c(0xFFFFEEF0), c(0xFFF2B8C0), c(0xFF7A2631), c(0xFF9A5961)};
    // Leaves the switch for the shared return below, which also serves a value outside the enum.
    case EventColorSet::Neutral: break;
    }
    return dark ? EventColors{c(0xFF1D222A), c(0xFF3B4654), c(0xFFE6EAF0), c(0xFFAAB3C0)}
                : EventColors{c(0xFFFFFFFF), c(0xFFE2E5EA), c(0xFF20242A), c(0xFF6B7280)};
}
