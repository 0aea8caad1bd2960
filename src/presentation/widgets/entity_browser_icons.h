#pragma once

#include <QColor>
#include <QIcon>

// The line icons of the entity browser page, drawn in a given colour so they
// follow the theme.
class EntityBrowserIcons {
public:
    enum class Kind { table, expand, search, close, plus, upload, back, trash };
    static QIcon icon(Kind kind, const QColor& color, int size = 20);
};
