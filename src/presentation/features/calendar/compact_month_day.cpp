/*
 * Paints one day of the compact month: a rounded tile, the day number and a centred row of event
 * dots with a count of the rest. The constructor and setDay only store what to show; paintEvent
 * derives everything else from it and from the palette.
 */
#include "presentation/features/calendar/compact_month_day.h"

#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

CompactMonthDay::CompactMonthDay(const DateTimeValue& day, bool otherMonth, bool selected, bool today,
                                 QList<CalendarEventProjection> events, const DateTimeValue& now, QWidget* parent)
    : QWidget(parent), m_day(day), m_otherMonth(otherMonth), m_selected(selected), m_today(today),
      m_events(std::move(events)), m_now(now) {
    // Presses pass through to the parent, which has to see the whole gesture to tell a tap from a
    // swipe.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CompactMonthDay::setDay(const DateTimeValue& day, bool otherMonth, bool selected, bool today,
                             QList<CalendarEventProjection> events, const DateTimeValue& now) {
    m_day = day;
    m_otherMonth = otherMonth;
    m_selected = selected;
    m_today = today;
    m_events = std::move(events);
    m_now = now;
    update();
}

// Five events give "+2", beside the three dots.
QString CompactMonthDay::moreText() const {
    return m_events.size() > 3 ? QStringLiteral("+%1").arg(m_events.size() - 3) : QString();
}

void CompactMonthDay::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    const bool dark = CalendarThemeScheme::fromPalette(palette()).dark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const double line = m_selected ? 1.5 : 1;
    // Selection outranks the other month in the fill, while today alone changes the border, not
    // the fill.
    painter.setBrush(m_selected ? colors.accentFill : m_otherMonth ? colors.secondDateFill : colors.cellFill);
    painter.setPen(QPen(m_selected || m_today ? colors.accentBorder : colors.border, line));
    // Inset by half the pen's width, so that the stroke stays within the tile: 0.75 when selected,
    // 0.5 otherwise.
    painter.drawRoundedRect(tile.adjusted(line / 2, line / 2, -line / 2, -line / 2), 7, 7);

    QFont dayFont = font();
    dayFont.setPixelSize(12);
    dayFont.setWeight(m_selected || m_today ? QFont::Bold : QFont::Medium);
    painter.setFont(dayFont);
    // The other month outranks today here, so such a day stays faint even when it is today.
    painter.setPen(m_otherMonth ? colors.faintText : m_today ? colors.accentText : colors.text);
    painter.drawText(tile.adjusted(0, 3, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QString::number(m_day.day()));

    if (m_events.isEmpty()) return;
    QFont moreFont = font();
    moreFont.setPixelSize(8);
    const QString more = moreText();
    const double moreWidth = more.isEmpty() ? 0 : QFontMetricsF(moreFont).horizontalAdvance(more) + 1;
    const int dots = dotCount();
    // A dot is 5 wide in a step of 7. Three dots and a text of 11 make 21 + 11 = 32, so the row
    // starts 16 left of the centre.
    const double rowWidth = dots * 7 + moreWidth;
    double x = tile.center().x() - rowWidth / 2;
    const double y = tile.bottom() - 8;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < dots; ++i) {
        painter.setBrush(eventColors(m_events[i], dark, m_now).border);
        painter.drawEllipse(QRectF(x + 1, y - 2.5, 5, 5));
        x += 7;
    }
    if (!more.isEmpty()) {
        painter.setFont(moreFont);
        painter.setPen(colors.mutedText);
        painter.drawText(QRectF(x, y - 6, moreWidth + 2, 12), Qt::AlignLeft | Qt::AlignVCenter, more);
    }
}
