#pragma once

#include <QColor>
#include <QIcon>

class QToolButton;
class QWidget;

// The line icons of the calendar screen, drawn in a given colour so they
// follow the theme.
class CalendarIcons {
public:
    enum class Kind { previous, next, refresh, add, dropDown, day, week, month, year, columns };
    static QIcon icon(Kind kind, const QColor& color, int size = 20);
};

// The 28 px add button of a day (month cells, the compact month's day line,
// week list cards) with the tooltip "Create record"; the caller connects it.
QToolButton* createRecordButton(QWidget* parent);
