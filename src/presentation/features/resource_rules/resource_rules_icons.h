#pragma once

#include <QColor>
#include <QIcon>

// The line icons of the resource rules page and its dialogs that the shared
// icon sets lack, drawn in a given colour so they follow the theme.
class ResourceRulesIcons {
public:
    enum class Kind { checklist, pencil, checkCircle, pauseCircle, openInNew, calendar, calendarCheck, more };
    static QIcon icon(Kind kind, const QColor& color, int size = 20);
};
