/*
 * Draws line icons from coordinates given as fractions of the icon's side, so one set of numbers
 * serves every size. icon() passes strokedIcon() a callback that paints through drawRuleIcon(),
 * which picks the shape by kind; the two calendar kinds share drawCalendarFrame().
 */
#include "presentation/features/resource_rules/resource_rules_icons.h"

#include "presentation/utils/painted_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// At s = 20 the body spans x 3.6 to 16.4 and y 4.8 to 16.4, the header line lies at y 8, and the
// two rings cross the top edge from y 3.2 to 6.
void drawCalendarFrame(QPainter& p, double s) {
    p.drawRoundedRect(QRectF(0.18 * s, 0.24 * s, 0.64 * s, 0.58 * s), 0.06 * s, 0.06 * s);
    p.drawLine(QPointF(0.18 * s, 0.4 * s), QPointF(0.82 * s, 0.4 * s));
    p.drawLine(QPointF(0.36 * s, 0.16 * s), QPointF(0.36 * s, 0.3 * s));
    p.drawLine(QPointF(0.64 * s, 0.16 * s), QPointF(0.64 * s, 0.3 * s));
}

void drawRuleIcon(QPainter& p, ResourceRulesIcons::Kind kind, double s) {
    using Kind = ResourceRulesIcons::Kind;
    switch (kind) {
    case Kind::checklist:
        // Two ticked lines.
        for (double y : {0.32, 0.66}) {
            // The tick hangs on the row's y: for 0.32 it dips to 0.40 and rises to 0.24, while the
            // line beside it stays at 0.32.
            QPainterPath tick;
            tick.moveTo(0.16 * s, y * s);
            tick.lineTo(0.24 * s, (y + 0.08) * s);
            tick.lineTo(0.38 * s, (y - 0.08) * s);
            p.drawPath(tick);
            p.drawLine(QPointF(0.5 * s, y * s), QPointF(0.84 * s, y * s));
        }
        break;
    case Kind::pencil: {
        QPainterPath pen;
        pen.moveTo(0.2 * s, 0.8 * s);
        pen.lineTo(0.24 * s, 0.62 * s);
        pen.lineTo(0.64 * s, 0.22 * s);
        pen.lineTo(0.78 * s, 0.36 * s);
        pen.lineTo(0.38 * s, 0.76 * s);
        pen.closeSubpath();
        p.drawPath(pen);
        break;
    }
    case Kind::checkCircle: {
        p.drawEllipse(QRectF(0.14 * s, 0.14 * s, 0.72 * s, 0.72 * s));
        QPainterPath tick;
        tick.moveTo(0.34 * s, 0.5 * s);
        tick.lineTo(0.45 * s, 0.61 * s);
        tick.lineTo(0.66 * s, 0.39 * s);
        p.drawPath(tick);
        break;
    }
    case Kind::pauseCircle:
        p.drawEllipse(QRectF(0.14 * s, 0.14 * s, 0.72 * s, 0.72 * s));
        p.drawLine(QPointF(0.42 * s, 0.36 * s), QPointF(0.42 * s, 0.64 * s));
        p.drawLine(QPointF(0.58 * s, 0.36 * s), QPointF(0.58 * s, 0.64 * s));
        break;
    case Kind::openInNew: {
        // The outline stays open at its top right corner, which leaves room for the arrow drawn
        // next.
        QPainterPath box;
        box.moveTo(0.46 * s, 0.2 * s);
        box.lineTo(0.2 * s, 0.2 * s);
        box.lineTo(0.2 * s, 0.8 * s);
        box.lineTo(0.8 * s, 0.8 * s);
        box.lineTo(0.8 * s, 0.54 * s);
        p.drawPath(box);
        p.drawLine(QPointF(0.46 * s, 0.54 * s), QPointF(0.8 * s, 0.2 * s));
        QPainterPath head;
        head.moveTo(0.6 * s, 0.2 * s);
        head.lineTo(0.8 * s, 0.2 * s);
        head.lineTo(0.8 * s, 0.4 * s);
        p.drawPath(head);
        break;
    }
    case Kind::calendar: drawCalendarFrame(p, s); break;
    case Kind::calendarCheck: {
        drawCalendarFrame(p, s);
        QPainterPath tick;
        tick.moveTo(0.38 * s, 0.6 * s);
        tick.lineTo(0.47 * s, 0.69 * s);
        tick.lineTo(0.63 * s, 0.52 * s);
        p.drawPath(tick);
        break;
    }
    case Kind::more:
        // The dots are filled with the pen's own colour, so they match the strokes of the other
        // icons.
        p.setBrush(p.pen().color());
        for (double y : {0.26, 0.5, 0.74}) p.drawEllipse(QPointF(0.5 * s, y * s), 0.05 * s, 0.05 * s);
        break;
    }
}

}  // namespace

QIcon ResourceRulesIcons::icon(Kind kind, const QColor& color, int size) {
    // The callback holds references to kind and size, so it has to run before icon() returns.
    return strokedIcon(size, color, [&](QPainter& p) { drawRuleIcon(p, kind, size); });
}
