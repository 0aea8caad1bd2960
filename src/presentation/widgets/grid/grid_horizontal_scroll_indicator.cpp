/*
 * Translates a scroll bar's value into a thumb position and a pointer position back into a value.
 * Both directions take the thumb length from computeGeometry(), so drawing and dragging agree. A
 * jump only sets the scroll bar's value; the bar's change signal then brings the refresh.
 */
#include "presentation/widgets/grid/grid_horizontal_scroll_indicator.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

// With a track of 200, a viewport of 400, content of 1000 and an offset of 300, the thumb is 0.4 *
// 200 = 80 long and starts at (200 - 80) * 300 / 600 = 60. The thumb never drops below 8 % of the
// track, and empty content fills it.
GridHorizontalScrollIndicator::Geometry GridHorizontalScrollIndicator::computeGeometry(double trackLength,
                                                                                       double viewportWidth,
                                                                                       double contentWidth,
                                                                                       std::optional<double> offset) {
    Geometry g;
    const double ratio = contentWidth > 0.0 ? viewportWidth / contentWidth : 1.0;
    g.thumbLength = std::clamp(ratio, 0.08, 1.0) * trackLength;
    const double range = contentWidth - viewportWidth;
    const double fraction = range > 0.0 ? std::clamp(offset.value_or(0.0) / range, 0.0, 1.0) : 0.0;
    g.thumbStart = (trackLength - g.thumbLength) * fraction;
    return g;
}

GridHorizontalScrollIndicator::GridHorizontalScrollIndicator(QWidget* parent)
    : GridScrollIndicator(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("grid_horizontal_scroll_hit_area"));
    track()->setObjectName(QStringLiteral("grid_horizontal_scroll_track"));
    thumbWidget()->setObjectName(QStringLiteral("grid_horizontal_scroll_thumb"));
}

void GridHorizontalScrollIndicator::setScrollBar(QScrollBar* scrollBar) {
    // The old bar's connections go first, or it would keep refreshing this indicator. Null just
    // detaches.
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_scrollBar = scrollBar;
    if (scrollBar) {
        const auto follow = [this] { refresh(); };
        m_connections.append(connect(scrollBar, &QScrollBar::valueChanged, this, follow));
        m_connections.append(connect(scrollBar, &QScrollBar::rangeChanged, this, follow));
    }
    refresh();
}

void GridHorizontalScrollIndicator::setExtent(double viewportWidth, double contentWidth) {
    m_viewportWidth = viewportWidth;
    m_contentWidth = contentWidth;
    refresh();
}

std::optional<GridScrollIndicator::Thumb> GridHorizontalScrollIndicator::thumb() const {
    std::optional<double> offset;
    if (m_scrollBar) offset = m_scrollBar->value();
    const Geometry g = computeGeometry(trackLength(), m_viewportWidth, m_contentWidth, offset);
    return Thumb{g.thumbStart, g.thumbLength};
}

void GridHorizontalScrollIndicator::jumpToPointer(double pointer) {
    if (!m_scrollBar) return;
    const Geometry g = computeGeometry(trackLength(), m_viewportWidth, m_contentWidth, m_scrollBar->value());
    const double travel = trackLength() - g.thumbLength;
    // A thumb as long as the track cannot move, and the division below would be by zero.
    if (travel <= 0.0) return;
    // Reverses computeGeometry(): with a travel of 120, a pointer 60 past the grab offset gives
    // 0.5, which is value 300 in a range of 0 to 600.
    const double t = std::clamp((pointer - grabOffset()) / travel, 0.0, 1.0);
    const double minimum = m_scrollBar->minimum();
    const double maximum = m_scrollBar->maximum();
    m_scrollBar->setValue(static_cast<int>(std::lround(minimum + t * (maximum - minimum))));
}
