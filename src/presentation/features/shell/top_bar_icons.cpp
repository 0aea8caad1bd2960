/*
 * Paints the top bar's icons as vector strokes in a colour given by the caller, so they can follow
 * the palette without image files. icon() scales the painter from the 24-unit grid to the wanted
 * size, and draw() strokes the shape of the requested kind.
 */
#include "presentation/features/shell/top_bar_icons.h"

#include "presentation/utils/painted_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace {

// Each icon is drawn on a 24 x 24 grid.
void draw(QPainter& p, TopBarIcons::Kind kind, const QColor& colour) {
    QPen pen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case TopBarIcons::Kind::exitBuilder:
        // A door frame open to the right and an arrow leaving it.
        p.drawPolyline(QPolygonF({{13, 4}, {5, 4}, {5, 20}, {13, 20}}));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({{16, 8}, {20, 12}, {16, 16}}));
        break;
    case TopBarIcons::Kind::checkLinks:
        // Two chain links.
        p.save();
        // With the origin in the middle, the links lie along one axis, from -10 to 1 and from -1
        // to 10, overlapping by 2 units; the turn by -45 degrees makes them rise to the right.
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10, -3.5, 11, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(-1, -3.5, 11, 7), 3.5, 3.5);
        p.restore();
        break;
    case TopBarIcons::Kind::guide: {
        // A question mark in a circle.
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath hook;
        hook.moveTo(9.2, 9.5);
        hook.cubicTo(9.2, 6.5, 14.8, 6.5, 14.8, 9.5);
        hook.cubicTo(14.8, 11.5, 12, 11.5, 12, 14);
        p.drawPath(hook);
        // The dot is filled, not stroked.
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 17.2), 1.2, 1.2);
        break;
    }
    case TopBarIcons::Kind::settings: {
        // A gear: a ring with eight teeth.
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        constexpr int teeth = 8;
        // Sixteen steps of 22.5 degrees alternate between teeth (radius 9) and gaps (6.8). Each
        // spans twice 22.5 / 2.2, about 20.5 degrees; the 2 degrees left over give the teeth
        // slanted sides.
        for (int i = 0; i < teeth * 2; ++i) {
            const double angle = i * std::numbers::pi / teeth;
            const double r = (i % 2 == 0) ? 9.0 : 6.8;
            const double half = std::numbers::pi / teeth / 2.2;
            const QPointF a(12 + r * std::cos(angle - half), 12 + r * std::sin(angle - half));
            const QPointF b(12 + r * std::cos(angle + half), 12 + r * std::sin(angle + half));
            if (i == 0)
                gear.moveTo(a);
            else
                gear.lineTo(a);
            gear.lineTo(b);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        break;
    }
    case TopBarIcons::Kind::templates:
        // Four tiles.
        for (const QPointF& corner : {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13), QPointF(13, 13)})
            p.drawRoundedRect(QRectF(corner, QSizeF(7, 7)), 1.5, 1.5);
        break;
    case TopBarIcons::Kind::changeDatabase:
        // A database cylinder.
        p.drawEllipse(QRectF(5, 3, 14, 5));
        p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
        p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: 180
        // degrees onward from 180 is the lower half.
        p.drawArc(QRectF(5, 9.5, 14, 5), 180 * 16, 180 * 16);
        p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
        break;
    }
}

}  // namespace

QIcon TopBarIcons::icon(Kind kind, const QColor& colour, int size) {
    return paintedIcon(size, [&](QPainter& p) {
        // A size of 48 doubles each grid unit, pen width included.
        p.scale(size / 24.0, size / 24.0);
        draw(p, kind, colour);
    });
}
