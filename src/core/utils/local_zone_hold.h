#pragma once

#include <QtGlobal>

// While one lives, local date-time conversions on its thread (DateTimeValue)
// take the zone named by TZ as it was at the first conversion inside the
// hold, instead of reading the environment at every conversion: for work
// converting thousands of values at once (a load of calendar events),
// during which the zone does not change. Holds nest.
class LocalZoneHold {
public:
    LocalZoneHold();
    ~LocalZoneHold();
    LocalZoneHold(const LocalZoneHold&) = delete;
    LocalZoneHold& operator=(const LocalZoneHold&) = delete;

    // The calling thread's outermost open hold, numbered in the order they
    // were made; 0 when none is open.
    static quint64 current();
};
