/*
 * Measures and draws an event card with one layout routine, so the height a list reserves matches
 * what is painted. height() calls run() without a painter; paint() first asks for that height,
 * draws the background, then calls run() again with the painter. Whatever changes the layout must
 * therefore happen in both modes, and only the drawing may depend on the painter.
 */
#include "presentation/widgets/calendar/event_card_painter.h"

#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/event_tile_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

// Wraps `text` into `width` from `top`; draws it when a painter is given.
double wrapped(QPainter* painter, const QString& text, const QFont& font, double left, double top, double width) {
    // Empty text takes no height, so a missing entity title leaves no blank line.
    if (text.isEmpty()) return 0;
    QTextLayout layout(text, font);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how much text the line takes, so it is set before the height is read.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    if (painter) {
        painter->setFont(font);
        layout.draw(painter, QPointF(left, top));
    }
    return y;
}

}  // namespace

EventCardPainter::EventCardPainter(const DisplayDateContext& context, QFont baseFont, QColor badgeFill)
    : m_context(context), m_font(std::move(baseFont)), m_badgeFill(std::move(badgeFill)) {}

double EventCardPainter::height(const CalendarEventProjection& event, const QString& entityTitle, double width) const {
    // The null colours are fine here, as run() reads them only when it has a painter.
    return run(nullptr, QRectF(0, 0, width, 0), event, entityTitle, nullptr);
}

void EventCardPainter::paint(QPainter& painter, const QRectF& rect, const CalendarEventProjection& event,
                             const QString& entityTitle, const EventColors& colors) const {
    // The height of `rect` is ignored. The card is measured first because its background has to
    // lie beneath the text.
    const double h = height(event, entityTitle, rect.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(colors.fill);
    painter.drawRoundedRect(QRectF(rect.left(), rect.top(), rect.width(), h).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    run(&painter, rect, event, entityTitle, &colors);
    painter.restore();
}

double EventCardPainter::run(QPainter* painter, const QRectF& rect, const CalendarEventProjection& event,
                             const QString& entityTitle, const EventColors* colors) const {
    const double top = rect.top() + kPadding;
    double left = rect.left() + kPadding;
    double right = rect.right() - kPadding;
    double timeHeight = 0;
    if (!event.allDay) {
        const QFont timeFont = calendarPixelFont(m_font, 12);
        if (painter) painter->setPen(colors->secondaryText);
        // Wraps at 88 px, which leaves a gap of 8 px before the title.
        timeHeight = wrapped(painter, eventTimeRange(m_context, event), timeFont, left, top, kTimeColumnWidth - 8);
        left += kTimeColumnWidth;
    }
    // Stays positive on very narrow cards: at a width of 110 a timed card has left 106 and right
    // 100, so the width becomes 1 instead of -6.
    const double width = std::max(right - left, 1.0);
    double y = top;
    if (painter) painter->setPen(colors->text);
    y += wrapped(painter, event.title, m_font, left, y, width);
    const QFont small = calendarPixelFont(m_font, 12);
    if (painter) painter->setPen(colors->secondaryText);
    if (!event.subtitle.isEmpty()) {
        const QFontMetricsF metrics(small);
        if (painter) {
            painter->setFont(small);
            // drawText places the baseline at the given point, hence the added ascent.
            painter->drawText(QPointF(left, y + metrics.ascent()),
                              metrics.elidedText(event.subtitle, Qt::ElideRight, width));
        }
        y += metrics.height();
    } else {
        y += wrapped(painter, entityTitle, small, left, y, width);
    }
    const QStringList badges = event.badges.mid(0, kMaxBadges);
    if (!badges.isEmpty()) {
        const QFont badgeFont = calendarPixelFont(m_font, 11);
        const QFontMetricsF metrics(badgeFont);
        const double chipHeight = metrics.height() + 4;
        double x = left;
        y += 3;
        for (const QString& badge : badges) {
            // The text has 5 px on either side. A chip never exceeds the text width; a longer
            // badge is elided.
            const double chipWidth = std::min(metrics.horizontalAdvance(badge) + 10, width);
            // Starts a new row when the chip does not fit, but never before the first chip of a
            // row. With a width of 200 and chips of 90, 70 and 60, the third would end at 228 and
            // so moves down.
            if (x > left && x + chipWidth > left + width) {
                x = left;
                y += chipHeight + 4;
            }
            if (painter) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(m_badgeFill);
                painter->drawRoundedRect(QRectF(x, y, chipWidth, chipHeight), 4, 4);
                painter->setPen(colors->text);
                painter->setFont(badgeFont);
                painter->drawText(QRectF(x + 5, y + 2, chipWidth - 10, metrics.height()), Qt::AlignLeft,
                                  metrics.elidedText(badge, Qt::ElideRight, chipWidth - 10));
            }
            x += chipWidth + 4;
        }
        // Until here y was the top of the last chip row, so that row's height is still to be
        // added.
        y += chipHeight;
    }
    // The taller of the two columns decides. With the card at 0, text ending at 50 and a time
    // block of 60 from 10, it is 70 plus 10 padding, so 80.
    return std::max(y, top + timeHeight) + kPadding - rect.top();
}
