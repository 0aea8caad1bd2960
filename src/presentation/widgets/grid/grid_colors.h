#pragma once

#include <QColor>
#include <QPalette>

// The role colours of the record grid: header row, striped rows, the
// selected row and group lines. The application fills them from its theme
// palette; without that they follow the widget palette.
struct GridColors {
    QColor headerBackground;
    QColor stripe;
    QColor selected;
    QColor groupBackground;

    static GridColors fromPalette(const QPalette& palette) {
        const bool dark = palette.color(QPalette::Window).lightness() < 128;
        const QColor base = palette.color(QPalette::Base);
        GridColors c;
        c.headerBackground = dark ? base.lighter(150) : base.darker(109);
        c.stripe = dark ? base.lighter(125) : base.darker(104);
        c.selected = palette.color(QPalette::Highlight).lighter(dark ? 80 : 170);
        c.groupBackground = dark ? base.lighter(140) : base.darker(110);
        return c;
    }

    bool operator==(const GridColors&) const = default;
};
