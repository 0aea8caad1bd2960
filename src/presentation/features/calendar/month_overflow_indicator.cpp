/*
 * Sizes itself to its count text and paints that text as a rounded badge. setCount() stores the
 * number, fits the widget and asks for a repaint. sizeHint() and paintEvent() share badgeFont(),
 * so the measured and the painted text agree.
 */
#include "presentation/features/calendar/month_overflow_indicator.h"

#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

MonthOverflowIndicator::MonthOverflowIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont MonthOverflowIndicator::badgeFont() const {
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

void MonthOverflowIndicator::setCount(int count) {
    m_count = count;
    resize(sizeHint());
    // Going from 3 to 4 can leave the size as it was, and then the resize alone repaints nothing.
    update();
}

QSize MonthOverflowIndicator::sizeHint() const {
    const QFontMetrics metrics(badgeFont());
    // The 8 is the 4 kept free at each side in paintEvent(). A text 12 wide needs 20 and gets the
    // minimum of 26.
    return {std::max(26, metrics.horizontalAdvance(text()) + 8), std::max(14, metrics.height())};
}

void MonthOverflowIndicator::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colors.cellFill;
    fill.setAlphaF(0.94f);
    painter.setBrush(fill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.setFont(badgeFont());
    painter.setPen(colors.mutedText);
    painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter, text());
}
