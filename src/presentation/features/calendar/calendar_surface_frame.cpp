/*
 * Paints a plain ground behind calendar content, taking its colours from the widget's current
 * palette at each paint.
 */
#include "presentation/features/calendar/calendar_surface_frame.h"

#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QPainter>

void CalendarSurfaceFrame::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    if (m_shape == Shape::BottomLine) {
        painter.fillRect(rect(), colors.cellFill);
        painter.setPen(QPen(colors.border, 1));
        // Half a pixel up, the 1 px line fills exactly the bottom pixel row.
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colors.cellFill);
    painter.setPen(QPen(colors.border, 1));
    // The half-pixel inset keeps the whole border inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
