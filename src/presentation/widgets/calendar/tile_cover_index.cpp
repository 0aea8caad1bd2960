/*
 * Works out which pixels of a painted tile stay visible once the tiles painted after it are down.
 * The constructor sorts each group's box indices by top and records the group's tallest box and
 * horizontal extent. shownRegion uses those to skip groups and to binary-search the rest,
 * subtracting the opaque insides it meets. sameCoverOf compares two indexes, so that regions found
 * with one can be reused with the other. m_boxes and m_groups run in parallel, one Group per box
 * list.
 */
#include "presentation/widgets/calendar/tile_cover_index.h"

#include "presentation/widgets/calendar/time_grid_geometry.h"

#include <algorithm>
#include <numeric>

TileCoverIndex::TileCoverIndex(QList<QList<QRectF>> drawnBoxes) : m_boxes(std::move(drawnBoxes)) {
    m_groups.reserve(m_boxes.size());
    for (const QList<QRectF>& boxes : std::as_const(m_boxes)) {
        Group group;
        group.byTop.resize(boxes.size());
        std::iota(group.byTop.begin(), group.byTop.end(), 0);
        // Indices are sorted rather than boxes, because an index is also the tile's place in the
        // paint order, which shownRegion still needs.
        std::stable_sort(group.byTop.begin(), group.byTop.end(),
                         [&boxes](int a, int b) { return boxes[a].top() < boxes[b].top(); });
        // The extent starts from a real box: starting from 0 would stretch it to x = 0 and defeat
        // the skipping of far groups.
        if (!boxes.isEmpty()) {
            group.left = boxes.first().left();
            group.right = boxes.first().right();
        }
        for (const QRectF& box : boxes) {
            group.tallest = std::max(group.tallest, box.height());
            group.left = std::min(group.left, box.left());
            group.right = std::max(group.right, box.right());
        }
        m_groups.append(std::move(group));
    }
}

QRegion TileCoverIndex::shownRegion(int groupIndex, int index) const {
    const QRect area = tilePaintArea(m_boxes[groupIndex][index]);
    const QRectF reach(area);
    QRegion shown(area);
    for (qsizetype g = groupIndex; g < m_boxes.size(); ++g) {
        const Group& group = m_groups[g];
        if (group.byTop.isEmpty() || group.right < reach.left() - 1 || group.left > reach.right() + 1) continue;
        const QList<QRectF>& boxes = m_boxes[g];
        // Only a box whose top lies less than the group's tallest box above
        // the area, and not below it, can meet the area.
        const double from = reach.top() - group.tallest - 1;
        // With a tallest box of 68 and an area top of 200 the search starts at top 131: a box at
        // 130 ends at 198 or higher up and cannot reach the area.
        const double to = reach.bottom() + 1;
        auto it = std::lower_bound(group.byTop.cbegin(), group.byTop.cend(), from,
                                   [&boxes](int i, double top) { return boxes[i].top() < top; });
        for (; it != group.byTop.cend(); ++it) {
            const int j = *it;
            const QRectF& later = boxes[j];
            if (later.top() > to) break;
            // In the tile's own group only higher indices are painted later; later groups count
            // whole.
            if (g == groupIndex && j <= index) continue;
            if (!later.intersects(reach)) continue;
            const auto [sides, ends] = tileOpaqueRects(later);
            if (sides.intersects(area)) shown -= sides;
            if (ends.intersects(area)) shown -= ends;
            if (shown.isEmpty()) return shown;
        }
    }
    return shown;
}

bool TileCoverIndex::sameCoverOf(const TileCoverIndex& other, int group) const {
    if (group >= m_boxes.size() || group >= other.m_boxes.size() || m_boxes[group] != other.m_boxes[group])
        return false;
    // A tile's paint area reaches two pixels beyond its box, and a later
    // box is looked at one pixel beyond that: the margin is wider still.
    constexpr double kMargin = 8;
    const double left = m_groups[group].left - kMargin;
    const double right = m_groups[group].right + kMargin;
    const auto reaches = [&](const TileCoverIndex& index, qsizetype g) {
        if (g >= index.m_boxes.size() || index.m_boxes[g].isEmpty()) return false;
        return index.m_groups[g].right >= left && index.m_groups[g].left <= right;
    };
    for (qsizetype g = group + 1; g < std::max(m_boxes.size(), other.m_boxes.size()); ++g) {
        if (!reaches(*this, g) && !reaches(other, g)) continue;
        // A group that reaches in one index but does not exist in the other counts as a
        // difference.
        if (g >= m_boxes.size() || g >= other.m_boxes.size() || m_boxes[g] != other.m_boxes[g]) return false;
    }
    return true;
}
