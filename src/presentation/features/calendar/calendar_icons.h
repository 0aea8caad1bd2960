#pragma once

#include <QColor>
#include <QIcon>

// The line icons of the calendar screen, drawn in a given colour so they
// follow the theme.
class CalendarIcons {
public:
    enum class Kind { previous, next, refresh, add, dropDown, day, week, month, year, columns };
    static QIcon icon(Kind kind, const QColor& color, int size = 20);
};
