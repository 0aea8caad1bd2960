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
        // A tint of the highlight over the rows, so the row's own text colour
        // stays readable on it in both brightnesses.
        const QColor highlight = palette.color(QPalette::Highlight);
        const double a = dark ? 0.35 : 0.25;
        c.selected = QColor::fromRgbF(float(base.redF() + (highlight.redF() - base.redF()) * a),
                                      float(base.greenF() + (highlight.greenF() - base.greenF()) * a),
                                      float(base.blueF() + (highlight.blueF() - base.blueF()) * a));
        c.groupBackground = dark ? base.lighter(140) : base.darker(110);
        return c;
    }

    bool operator==(const GridColors&) const = default;
};
