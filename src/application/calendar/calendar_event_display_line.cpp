/*
 * Joins a card line's trimmed parts; a label of only spaces adds no colon.
 */
#include "application/calendar/calendar_event_display_line.h"

QString CalendarEventDisplayLine::text() const {
    const QString shownLabel = label.trimmed();
    if (showLabel && !shownLabel.isEmpty()) return shownLabel + QStringLiteral(": ") + value.trimmed();
    return value.trimmed();
}
