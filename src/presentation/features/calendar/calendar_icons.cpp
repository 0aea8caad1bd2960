/*
 * Paints the calendar's line icons as vector shapes and caches the finished icons. Coordinates are
 * fractions of the side length s, so one drawing serves any size. icon() looks in the cache first
 * and, on a miss, has strokedIcon() run drawCalendarIcon(), which picks the shape by kind.
 */
#include "presentation/features/calendar/calendar_icons.h"

#include "presentation/utils/painted_icon.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QHash>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace {

// The tip lies on the side opposite to direction's sign: 1 starts at 0.6 s with the tip at 0.38 s
// and points left, -1 mirrors it to the right.
void drawCalendarChevron(QPainter& p, double s, double direction) {
    QPainterPath path;
    path.moveTo((0.5 + 0.1 * direction) * s, 0.26 * s);
    path.lineTo((0.5 - 0.12 * direction) * s, 0.5 * s);
    path.lineTo((0.5 + 0.1 * direction) * s, 0.74 * s);
    p.drawPath(path);
}

// A sheet with rings and a head line: the frame the calendar icons share.
QRectF drawCalendarSheet(QPainter& p, double s) {
    const QRectF r(0.16 * s, 0.2 * s, 0.68 * s, 0.64 * s);
    p.drawRoundedRect(r, 0.08 * s, 0.08 * s);
    p.drawLine(QPointF(r.left(), r.top() + 0.16 * s), QPointF(r.right(), r.top() + 0.16 * s));
    p.drawLine(QPointF(0.34 * s, 0.12 * s), QPointF(0.34 * s, 0.26 * s));
    p.drawLine(QPointF(0.66 * s, 0.12 * s), QPointF(0.66 * s, 0.26 * s));
    // The area below the head line, from 0.36 s to 0.84 s, where callers draw the day, week or
    // month mark.
    return r.adjusted(0, 0.16 * s, 0, 0);
}

void drawCalendarIcon(QPainter& p, CalendarIcons::Kind kind, double s) {
    using Kind = CalendarIcons::Kind;
    switch (kind) {
    case Kind::previous: drawCalendarChevron(p, s, 1); break;
    case Kind::next: drawCalendarChevron(p, s, -1); break;
    case Kind::refresh: {
        QPainterPath arc;
        const QRectF circle(0.24 * s, 0.24 * s, 0.52 * s, 0.52 * s);
        // arcMoveTo() starts the path on the circle; without it a line from the origin would join
        // the arc. The sweep of 290 degrees leaves a gap of 70.
        arc.arcMoveTo(circle, 60);
        arc.arcTo(circle, 60, 290);
        p.drawPath(arc);
        QPainterPath head;
        head.moveTo(0.58 * s, 0.16 * s);
        head.lineTo(0.66 * s, 0.28 * s);
        head.lineTo(0.52 * s, 0.34 * s);
        p.drawPath(head);
        break;
    }
    case Kind::add:
        p.drawLine(QPointF(0.5 * s, 0.24 * s), QPointF(0.5 * s, 0.76 * s));
        p.drawLine(QPointF(0.24 * s, 0.5 * s), QPointF(0.76 * s, 0.5 * s));
        break;
    case Kind::dropDown: {
        QPainterPath path;
        path.moveTo(0.3 * s, 0.4 * s);
        path.lineTo(0.5 * s, 0.6 * s);
        path.lineTo(0.7 * s, 0.4 * s);
        p.drawPath(path);
        break;
    }
    case Kind::day: {
        const QRectF body = drawCalendarSheet(p, s);
        p.drawRect(QRectF(body.center().x() - 0.08 * s, body.center().y() - 0.08 * s, 0.16 * s, 0.16 * s));
        break;
    }
    case Kind::week: {
        const QRectF body = drawCalendarSheet(p, s);
        p.drawLine(QPointF(body.left() + 0.08 * s, body.center().y()),
                   QPointF(body.right() - 0.08 * s, body.center().y()));
        break;
    }
    case Kind::month: {
        const QRectF body = drawCalendarSheet(p, s);
        // Two lines each way cut the body into thirds; with its height of 0.48 s the horizontal
        // ones lie at 0.52 s and 0.68 s.
        for (int i = 1; i < 3; ++i) {
            const double y = body.top() + i * body.height() / 3;
            p.drawLine(QPointF(body.left(), y), QPointF(body.right(), y));
            const double x = body.left() + i * body.width() / 3;
            p.drawLine(QPointF(x, body.top()), QPointF(x, body.bottom()));
        }
        break;
    }
    case Kind::year: drawCalendarSheet(p, s); break;
    case Kind::columns: {
        const QRectF r(0.16 * s, 0.2 * s, 0.68 * s, 0.6 * s);
        p.drawRoundedRect(r, 0.06 * s, 0.06 * s);
        p.drawLine(QPointF(r.left() + r.width() / 3, r.top()), QPointF(r.left() + r.width() / 3, r.bottom()));
        p.drawLine(QPointF(r.left() + 2 * r.width() / 3, r.top()), QPointF(r.left() + 2 * r.width() / 3, r.bottom()));
        break;
    }
    }
}

}  // namespace

QIcon CalendarIcons::icon(Kind kind, const QColor& color, int size) {
    // A month grid asks for the same add icon once per day cell: each kind,
    // colour and size is drawn once. Icons belong to the UI thread.
    static QHash<quint64, QIcon> drawn;
    // Colour with alpha fills the low 32 bits, size the next 16 and kind the bits above. Narrowing
    // size to 16 bits keeps it out of the kind.
    const quint64 key = quint64(kind) << 48 | quint64(quint16(size)) << 32 | color.rgba();
    const auto found = drawn.constFind(key);
    if (found != drawn.cend()) return *found;
    // Bounds the cache at 256 icons. Copies already handed out stay valid, since QIcon shares its
    // data by reference count.
    if (drawn.size() >= 256) drawn.clear();
    return *drawn.insert(key, strokedIcon(size, color, [&](QPainter& p) { drawCalendarIcon(p, kind, size); }));
}

QToolButton* createRecordButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("createRecord"));
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(18, 18));
    // The colour is taken from the parent's palette once, so parent must not be null and the icon
    // keeps this colour after a theme change.
    button->setIcon(CalendarIcons::icon(CalendarIcons::Kind::add, parent->palette().color(QPalette::WindowText), 18));
    button->setToolTip(CalendarGridTexts::createRecord());
    return button;
}
