#pragma once

#include <QList>
#include <QRectF>
#include <QRegion>

// The drawn tile boxes of a grid section in the order they are painted,
// group after group (a grid's columns, left to right), kept so that the
// tiles painted after a given one that can reach it are found without
// walking every tile of the section: each group's tiles are also held in
// the order of their tops, with the group's tallest tile and horizontal
// reach.
class TileCoverIndex {
public:
    TileCoverIndex() = default;
    explicit TileCoverIndex(QList<QList<QRectF>> drawnBoxes);

    bool isEmpty() const { return m_boxes.isEmpty(); }
    const QRectF& box(int group, int index) const { return m_boxes[group][index]; }
    qsizetype groupSize(int group) const { return m_boxes[group].size(); }

    // The part of the paint area of tile `index` of `group` that no tile
    // painted after it covers with its opaque inside. Painting the tile
    // clipped to that part gives the same picture as painting it whole.
    QRegion shownRegion(int group, int index) const;

    // Whether every tile of `group` shows the same part here as in `other`:
    // the group and each later group that can reach it hold the same boxes
    // in both.
    bool sameCoverOf(const TileCoverIndex& other, int group) const;

private:
    struct Group {
        QList<int> byTop;
        double tallest = 0;
        double left = 0;
        double right = 0;
    };
    QList<QList<QRectF>> m_boxes;
    QList<Group> m_groups;
};
