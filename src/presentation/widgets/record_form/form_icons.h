#pragma once

#include <QColor>
#include <QIcon>

// The small line icons of the record form's editor buttons, drawn in a
// given colour so they follow the theme.
class FormIcons {
public:
    enum class Kind { eye, eyeOff, link, mail, calendar, clock, now, clear, unlink, dropDown, search, plus };
    static QIcon icon(Kind kind, const QColor& color);
};
