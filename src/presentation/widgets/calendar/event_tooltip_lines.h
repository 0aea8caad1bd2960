#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"

#include <QStringList>

// The lines of an event's hover tooltip: the time range of a timed event,
// the display lines, the title when nothing else is listed, the subtitle,
// and the fallback text (the entity title of a full tile) when only one
// line is listed. Blank and repeated lines are left out; possibly empty.
QStringList eventTooltipLines(const DisplayDateContext& context, const CalendarEventProjection& event,
                              const QString& fallback);
