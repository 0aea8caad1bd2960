/*
 * Paints the browser's small line icons with code instead of image files. icon() passes the size
 * and colour to strokedIcon() together with a callback, and draw() traces the chosen shape with
 * the painter it is given.
 */
#include "presentation/widgets/entity_browser_icons.h"

#include "presentation/utils/painted_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Coordinates are fractions of the side s, so a shape scales with its icon: 0.28 * s is 5.6 at
// size 20 and 11.2 at size 40. The pen is not set here but comes with the painter.
void draw(QPainter& p, EntityBrowserIcons::Kind kind, double s) {
    using Kind = EntityBrowserIcons::Kind;
    switch (kind) {
    case Kind::table: {
        const QRectF r(0.15 * s, 0.2 * s, 0.7 * s, 0.6 * s);
        p.drawRoundedRect(r, 0.06 * s, 0.06 * s);
        // Two lines cut the frame into three rows. At size 20 the frame runs from y 4 to 16, so
        // they lie at 8 and 12, and the column line at x 10.
        p.drawLine(QPointF(r.left(), r.top() + r.height() / 3), QPointF(r.right(), r.top() + r.height() / 3));
        p.drawLine(QPointF(r.left(), r.top() + 2 * r.height() / 3), QPointF(r.right(), r.top() + 2 * r.height() / 3));
        p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        break;
    }
    case Kind::expand: {
        QPainterPath path;
        path.moveTo(0.3 * s, 0.3 * s);
        path.lineTo(0.5 * s, 0.5 * s);
        path.lineTo(0.7 * s, 0.3 * s);
        // A second moveTo starts a separate chevron, so no line joins it to the first. Both point
        // down, with tips at 0.5 and 0.72.
        path.moveTo(0.3 * s, 0.52 * s);
        path.lineTo(0.5 * s, 0.72 * s);
        path.lineTo(0.7 * s, 0.52 * s);
        p.drawPath(path);
        break;
    }
    case Kind::search:
        p.drawEllipse(QRectF(0.2 * s, 0.2 * s, 0.42 * s, 0.42 * s));
        // The handle starts on the lens's rim: centre 0.41 plus 0.21 times 0.707 is about 0.56 on
        // both axes.
        p.drawLine(QPointF(0.56 * s, 0.56 * s), QPointF(0.8 * s, 0.8 * s));
        break;
    case Kind::close:
        p.drawLine(QPointF(0.28 * s, 0.28 * s), QPointF(0.72 * s, 0.72 * s));
        p.drawLine(QPointF(0.72 * s, 0.28 * s), QPointF(0.28 * s, 0.72 * s));
        break;
    case Kind::plus:
        p.drawLine(QPointF(0.5 * s, 0.22 * s), QPointF(0.5 * s, 0.78 * s));
        p.drawLine(QPointF(0.22 * s, 0.5 * s), QPointF(0.78 * s, 0.5 * s));
        break;
    case Kind::back: {
        // An arrow pointing left.
        p.drawLine(QPointF(0.22 * s, 0.5 * s), QPointF(0.78 * s, 0.5 * s));
        QPainterPath head;
        head.moveTo(0.44 * s, 0.28 * s);
        // The tip coincides with the shaft's left end; move both together.
        head.lineTo(0.22 * s, 0.5 * s);
        head.lineTo(0.44 * s, 0.72 * s);
        p.drawPath(head);
        break;
    }
    case Kind::trash: {
        // A bin with its lid and handle.
        p.drawLine(QPointF(0.2 * s, 0.28 * s), QPointF(0.8 * s, 0.28 * s));
        p.drawLine(QPointF(0.4 * s, 0.28 * s), QPointF(0.42 * s, 0.18 * s));
        p.drawLine(QPointF(0.42 * s, 0.18 * s), QPointF(0.58 * s, 0.18 * s));
        p.drawLine(QPointF(0.58 * s, 0.18 * s), QPointF(0.6 * s, 0.28 * s));
        QPainterPath bin;
        // The path stays open at the top, where the lid line at 0.28 closes it. The sides lean
        // inwards, from 0.46 wide at the top to 0.36 at the bottom.
        bin.moveTo(0.27 * s, 0.28 * s);
        bin.lineTo(0.32 * s, 0.82 * s);
        bin.lineTo(0.68 * s, 0.82 * s);
        bin.lineTo(0.73 * s, 0.28 * s);
        p.drawPath(bin);
        p.drawLine(QPointF(0.44 * s, 0.4 * s), QPointF(0.44 * s, 0.7 * s));
        p.drawLine(QPointF(0.56 * s, 0.4 * s), QPointF(0.56 * s, 0.7 * s));
        break;
    }
    case Kind::upload: {
        // An arrow up out of a tray.
        p.drawLine(QPointF(0.5 * s, 0.18 * s), QPointF(0.5 * s, 0.62 * s));
        QPainterPath head;
        head.moveTo(0.32 * s, 0.36 * s);
        head.lineTo(0.5 * s, 0.18 * s);
        head.lineTo(0.68 * s, 0.36 * s);
        p.drawPath(head);
        QPainterPath tray;
        // Open at the top, with its rim at 0.62, the height at which the arrow's shaft ends.
        tray.moveTo(0.2 * s, 0.62 * s);
        tray.lineTo(0.2 * s, 0.8 * s);
        tray.lineTo(0.8 * s, 0.8 * s);
        tray.lineTo(0.8 * s, 0.62 * s);
        p.drawPath(tray);
        break;
    }
    }
}

}  // namespace

QIcon EntityBrowserIcons::icon(Kind kind, const QColor& color, int size) {
    // The same size goes to the icon and to draw(), which keeps the shape within the icon's
    // bounds.
    return strokedIcon(size, color, [&](QPainter& p) { draw(p, kind, size); });
}
