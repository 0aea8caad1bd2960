#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>

// One column of the resource-day grid: a resource record's id and title.
struct CalendarResourceProjection {
    SqlValue id;
    QString title;

    bool operator==(const CalendarResourceProjection&) const = default;
};
