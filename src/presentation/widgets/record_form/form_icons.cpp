/*
 * Draws line icons from vector shapes and keeps the finished icons by kind and colour. icon looks
 * in the cache first; on a miss it sets an unfilled, round-ended pen and lets draw add the strokes
 * of the kind. The coordinates fit a square of 20 units, matching the 20 passed to paintedIcon.
 */
#include "presentation/widgets/record_form/form_icons.h"

#include "presentation/utils/painted_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Uses the pen and brush already set on the painter. Shapes keep between 1.5 and 18.5, so half of
// the 1.6 wide stroke still fits inside the square.
void draw(QPainter& p, FormIcons::Kind kind) {
    using Kind = FormIcons::Kind;
    switch (kind) {
    case Kind::eye:
    case Kind::eyeOff: {
        QPainterPath lid;
        lid.moveTo(2, 10);
        // A quadratic curve reaches only halfway to its control point: with ends at 10 and
        // controls at 2 and 18, the lid spans 6 to 14.
        lid.quadTo(10, 2, 18, 10);
        lid.quadTo(10, 18, 2, 10);
        p.drawPath(lid);
        p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
        if (kind == Kind::eyeOff) p.drawLine(QPointF(3, 17), QPointF(17, 3));
        break;
    }
    case Kind::link:
        // The two links overlap between x 9 and 11; those of unlink leave that same span open.
        p.drawRoundedRect(QRectF(2, 7, 9, 6), 3, 3);
        p.drawRoundedRect(QRectF(9, 7, 9, 6), 3, 3);
        break;
    case Kind::mail:
        p.drawRect(QRectF(2.5, 5, 15, 10));
        p.drawPolyline(QPolygonF({QPointF(2.5, 5), QPointF(10, 11), QPointF(17.5, 5)}));
        break;
    case Kind::calendar:
        p.drawRect(QRectF(3, 4.5, 14, 12.5));
        p.drawLine(QPointF(3, 8.5), QPointF(17, 8.5));
        p.drawLine(QPointF(7, 2.5), QPointF(7, 6));
        p.drawLine(QPointF(13, 2.5), QPointF(13, 6));
        break;
    case Kind::clock:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.drawPolyline(QPolygonF({QPointF(10, 5), QPointF(10, 10), QPointF(13.5, 12)}));
        break;
    case Kind::now:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.drawEllipse(QPointF(10, 10), 2, 2);
        break;
    case Kind::clear:
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
        break;
    case Kind::unlink:
        p.drawRoundedRect(QRectF(1.5, 7, 7.5, 6), 3, 3);
        p.drawRoundedRect(QRectF(11, 7, 7.5, 6), 3, 3);
        p.drawLine(QPointF(7, 3), QPointF(8.5, 5.5));
        p.drawLine(QPointF(13, 3), QPointF(11.5, 5.5));
        p.drawLine(QPointF(7, 17), QPointF(8.5, 14.5));
        p.drawLine(QPointF(13, 17), QPointF(11.5, 14.5));
        break;
    case Kind::dropDown: p.drawPolyline(QPolygonF({QPointF(5, 8), QPointF(10, 13), QPointF(15, 8)})); break;
    case Kind::search:
        p.drawEllipse(QPointF(8.5, 8.5), 5, 5);
        // The handle starts just outside the circle, whose edge on the diagonal lies near 8.5 +
        // 3.54 = 12.04.
        p.drawLine(QPointF(12.2, 12.2), QPointF(17, 17));
        break;
    case Kind::plus:
        p.drawLine(QPointF(10, 4), QPointF(10, 16));
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
        break;
    }
}

}  // namespace

QIcon FormIcons::icon(Kind kind, const QColor& color) {
    // Shared per colour: a form of two hundred fields asks for the same few.
    static QHash<QPair<int, QRgb>, QIcon> cache;
    // rgba() includes alpha, so one colour at two opacities gets two entries. A changed theme
    // colour simply misses and draws anew; older entries stay.
    const auto key = qMakePair(static_cast<int>(kind), color.rgba());
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const QIcon icon = paintedIcon(20, [&](QPainter& painter) {
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        draw(painter, kind);
    });
    cache.insert(key, icon);
    return icon;
}
