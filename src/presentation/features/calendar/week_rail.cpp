/*
 * Paints a rounded strip with a turned label and reports a left click through onOpenWeek. The day
 * isn't part of the painting, so setFirstDay() needs no repaint; it only changes what the next
 * click passes on.
 */
#include "presentation/features/calendar/week_rail.h"

#include "presentation/features/calendar/calendar_view_texts.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QMouseEvent>
#include <QPainter>

WeekRail::WeekRail(DateTimeValue firstDay, QWidget* parent) : QWidget(parent), m_firstDay(firstDay) {
    setFixedWidth(kWidth);
    setCursor(Qt::PointingHandCursor);
    setToolTip(CalendarViewTexts::week());
}

void WeekRail::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colors.headerFill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(colors.mutedText);
    // Turned a quarter counter-clockwise about the centre: reads upwards.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(-90);
    // For a rail 30 wide and 132 high the origin is now (15, 66), and the box is 132 long and 30
    // high, its sides swapped to fit the turned axes.
    const QRectF box(-height() / 2.0, -width() / 2.0, height(), width());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, CalendarViewTexts::week());
}

void WeekRail::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the rail drops the click, and an unset callback is passed over.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpenWeek)
        onOpenWeek(m_firstDay);
}
