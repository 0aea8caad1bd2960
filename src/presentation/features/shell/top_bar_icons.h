#pragma once

#include <QColor>
#include <QIcon>

// The top bar's button icons, drawn in one colour so they follow the bar's
// text colour.
class TopBarIcons {
public:
    enum class Kind { exitBuilder, checkLinks, guide, settings, templates, changeDatabase };

    static QIcon icon(Kind kind, const QColor& colour, int size = 20);
};
