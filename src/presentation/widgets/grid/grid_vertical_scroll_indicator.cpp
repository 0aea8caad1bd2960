/*
 * Translates between the position of an item list and a thumb on the track. One way,
 * itemPositions() reads the rows in view and computeGeometry() makes a thumb of them; the other
 * way, targetIndex() turns a pointer into an item index, which jumpToPointer() sets as the scroll
 * bar's value. That works only while the bar counts whole items. The bar's signals lead to
 * refresh(), so a jump moves the thumb by the same path as other scrolling.
 */
#include "presentation/widgets/grid/grid_vertical_scroll_indicator.h"

#include <QAbstractItemView>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// With 100 items, 10 of them in view from index 45 and a track of 200, the fraction is 0.1, the
// largest start 90 and the position 0.5; the thumb is 20 long and starts at 90.
GridVerticalScrollIndicator::Geometry GridVerticalScrollIndicator::computeGeometry(const QList<ItemPosition>& positions,
                                                                                   int itemCount, double trackLength) {
    Geometry g;
    QList<ItemPosition> visible;
    for (const ItemPosition& p : positions) {
        // An item that merely touches an edge of the view does not count as visible.
        if (p.trailing > 0.0 && p.leading < 1.0) visible.append(p);
    }
    // The first entry is taken as the topmost item below, whatever order the caller passed.
    std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    g.visibleCount = static_cast<int>(visible.size());
    if (g.visibleCount == 0 || g.visibleCount >= itemCount) return g;
    g.visible = true;
    const ItemPosition& first = visible.front();
    const double extent = first.trailing - first.leading;
    // The share of the first item scrolled out at the top lets the thumb move between two indexes;
    // an item without height counts as not scrolled.
    const double scrolledPast = extent > 0.0 ? std::clamp(-first.leading / extent, 0.0, 1.0) : 0.0;
    // The lower bound keeps the thumb large enough to take hold of: 10 of 10,000 items on a track
    // of 200 give 16 pixels instead of 0.2.
    g.thumbFraction = std::clamp(static_cast<double>(g.visibleCount) / itemCount, 0.08, 1.0);
    g.largestStart = std::max(itemCount - g.visibleCount, 1);
    g.position = std::clamp((first.index + scrolledPast) / g.largestStart, 0.0, 1.0);
    g.thumbLength = g.thumbFraction * trackLength;
    g.thumbStart = (trackLength - g.thumbLength) * g.position;
    return g;
}

// The reverse of computeGeometry(): on a track of 200 with a thumb of 20 and a largest start of
// 90, a pointer at 100 held at 10 is halfway along the travel of 180 and gives item 45. The result
// is -1 when there is no travel or no item.
int GridVerticalScrollIndicator::targetIndex(double pointer, double grabOffset, double trackLength, double thumbLength,
                                             double largestStart, int itemCount) {
    const double travel = std::max(trackLength - thumbLength, 0.0);
    if (travel <= 0.0 || itemCount <= 0) return -1;
    const double t = std::clamp(pointer - grabOffset, 0.0, travel) / travel;
    const int index = static_cast<int>(std::floor(t * largestStart + 0.5));
    return std::clamp(index, 0, itemCount - 1);
}

GridVerticalScrollIndicator::GridVerticalScrollIndicator(QWidget* parent) : GridScrollIndicator(Qt::Vertical, parent) {}

// The old connections go first, so that a former view no longer triggers refreshes. A null view is
// allowed and hides the bars, as there are no positions then.
void GridVerticalScrollIndicator::setView(QAbstractItemView* view) {
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_view = view;
    if (view) {
        const auto follow = [this] { refresh(); };
        m_connections.append(connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, follow));
        m_connections.append(connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, follow));
    }
    refresh();
}

int GridVerticalScrollIndicator::itemCount() const {
    return m_view && m_view->model() ? m_view->model()->rowCount() : 0;
}

QList<GridVerticalScrollIndicator::ItemPosition> GridVerticalScrollIndicator::itemPositions() const {
    QList<ItemPosition> positions;
    if (!m_view || !m_view->model()) return positions;
    QAbstractItemModel* model = m_view->model();
    const int count = model->rowCount();
    const double h = m_view->viewport()->height();
    if (count == 0 || h <= 0) return positions;
    const QModelIndex top = m_view->indexAt(QPoint(0, 0));
    // Without an item at the top left corner the walk starts at row 0.
    int row = top.isValid() ? top.row() : 0;
    for (; row < count; ++row) {
        const QRect r = m_view->visualRect(model->index(row, 0));
        if (r.top() >= h) break;
        // QRect::bottom() is the last pixel inside, hence the added 1; rows 30 high in a view of
        // 300 then meet at 0.1, 0.2 and so on.
        positions.append(ItemPosition{row, r.top() / h, (r.bottom() + 1) / h});
    }
    return positions;
}

GridVerticalScrollIndicator::Geometry GridVerticalScrollIndicator::geometryNow() const {
    return computeGeometry(itemPositions(), itemCount(), trackLength());
}

std::optional<GridScrollIndicator::Thumb> GridVerticalScrollIndicator::thumb() const {
    const Geometry g = geometryNow();
    if (!g.visible) return std::nullopt;
    return Thumb{g.thumbStart, g.thumbLength};
}

void GridVerticalScrollIndicator::jumpToPointer(double pointer) {
    if (!m_view || !m_view->model()) return;
    const Geometry g = geometryNow();
    if (!g.visible) return;
    // The track's end is the list's end: the scroll bar's largest value,
    // where the last item shows whole. (The laid-out items count one shown
    // in part at the bottom, which would leave the last item cut.)
    const double largestStart = std::max(m_view->verticalScrollBar()->maximum(), 0);
    const int index = targetIndex(pointer, grabOffset(), trackLength(), g.thumbLength, largestStart, itemCount());
    if (index < 0) return;
    m_view->verticalScrollBar()->setValue(index);
}
