#pragma once

#include "core/utils/date_time_value.h"

// The period a calendar loads events for; `end` is exclusive.
struct CalendarRange {
    DateTimeValue start;
    DateTimeValue end;
};
