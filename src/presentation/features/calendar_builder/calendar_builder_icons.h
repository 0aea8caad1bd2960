#pragma once

#include <QColor>
#include <QIcon>

class QToolButton;

// The drawn icons and button looks of the calendar builder.
class CalendarBuilderIcons {
public:
    // A plus sign in the given colour.
    static QIcon plus(const QColor& colour);
    // Makes `button` the three-dot menu button of a row or card: the menu
    // opens on a click, without the drop-down arrow.
    static void makeMenuButton(QToolButton* button);
};
