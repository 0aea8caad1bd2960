/*
 * Each step looks at what the earlier ones left in the list, so their order decides whether the
 * title, the subtitle or the fallback is shown.
 */
#include "presentation/widgets/calendar/event_tooltip_lines.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"

QStringList eventTooltipLines(const DisplayDateContext& context, const CalendarEventProjection& event,
                              const QString& fallback) {
    QStringList lines;
    if (!event.allDay) lines.append(eventTimeRange(context, event));
    for (const CalendarEventDisplayLine& line : event.displayLines) {
        const QString text = line.text().trimmed();
        if (!text.isEmpty() && !lines.contains(text)) lines.append(text);
    }
    // A timed event already has its range in the list, so this applies to all-day events whose
    // display lines are blank or absent.
    if (lines.isEmpty() && !event.title.trimmed().isEmpty()) lines.append(event.title.trimmed());
    const QString subtitle = event.subtitle.trimmed();
    if (!subtitle.isEmpty() && !lines.contains(subtitle)) lines.append(subtitle);
    if (!fallback.trimmed().isEmpty() && lines.size() == 1) lines.append(fallback.trimmed());
    return lines;
}
