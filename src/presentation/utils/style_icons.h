#pragma once

#include <QIcon>
#include <QStyle>

// The standard icons of a style, made once per style, kind and layout
// direction. QStyle builds a new icon on every call and decodes its image
// files again each time: a list that paints its rows or a page that rebuilds
// its buttons would pay that on every pass. UI thread only; the icons of a
// style are dropped when the style goes.
class StyleIcons {
public:
    static QIcon standard(const QStyle* style, QStyle::StandardPixmap which);
};
