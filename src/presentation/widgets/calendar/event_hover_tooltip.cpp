/*
 * Shows an event's lines in a small floating box beside its tile. showLines measures the text,
 * sizes and places the window in global coordinates and sets the hide timer; paintEvent later
 * draws the stored lines with the same padding and font metrics, so both have to change together.
 * The widget is larger than the visible box by a margin for the shadow.
 */
#include "presentation/widgets/calendar/event_hover_tooltip.h"

#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kShadow = 6;
constexpr int kEdge = 12;

}  // namespace

EventHoverTooltip::EventHoverTooltip(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
    // Leaves the shadow margin and the rounded corners see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void EventHoverTooltip::showLines(QWidget* anchor, const QRect& tileRect, const QStringList& lines, int durationMs) {
    m_lines = lines;
    if (lines.isEmpty()) {
        hide();
        return;
    }
    // Taken over before measuring, since the box size depends on the font.
    setPalette(anchor->palette());
    setFont(anchor->font());
    const QFontMetrics metrics(font());
    int textWidth = 0;
    for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const QSize box(textWidth + 2 * kPadX, int(lines.size()) * metrics.height() + 2 * kPadY);
    resize(box + QSize(2 * kShadow, 2 * kShadow));

    const QWidget* window = anchor->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect tile(anchor->mapToGlobal(tileRect.topLeft()), tileRect.size());
    int x = tile.center().x() - box.width() / 2;
    // The upper bound is raised to the lower one because std::clamp needs them in order. A box of
    // 400 in a window 300 wide at 0 would give -113, so it sits at 12.
    x = std::clamp(x, area.left() + kEdge, std::max(area.left() + kEdge, area.right() - kEdge - box.width()));
    int y = tile.top() - 4 - box.height();
    if (y < area.top() + kEdge) y = tile.bottom() + 4;
    // Moves back by the margin so that the box, not the widget's corner, lands on the computed
    // point.
    move(x - kShadow, y - kShadow);
    show();
    raise();
    update();
    // Stopping the timer keeps an earlier timed showing from hiding this one.
    if (durationMs > 0)
        m_hideTimer.start(durationMs);
    else
        m_hideTimer.stop();
}

void EventHoverTooltip::paintEvent(QPaintEvent*) {
    const CalendarThemeScheme scheme = CalendarThemeScheme::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // Shadow: black at 18 %, 4 px down, softened in a few rings.
    for (int ring = 3; ring >= 1; --ring) {
        painter.setPen(Qt::NoPen);
        // The alphas are 11, 15 and 23 from the widest ring inward; they overlap, so the shadow
        // darkens towards the box.
        painter.setBrush(QColor(0, 0, 0, 46 / (ring + 1)));
        painter.drawRoundedRect(box.translated(0, 4).adjusted(-ring, -ring, ring, ring), 8 + ring, 8 + ring);
    }
    QColor fill = scheme.surface;
    fill.setAlphaF(0.92f);
    painter.setBrush(fill);
    painter.setPen(QPen(scheme.outlineVariant.value_or(scheme.onBackground), 1));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(scheme.onSurface);
    const QFontMetrics metrics(font());
    int y = int(box.top()) + kPadY;
    for (const QString& line : m_lines) {
        painter.drawText(QPoint(int(box.left()) + kPadX, y + metrics.ascent()), line);
        y += metrics.height();
    }
}
