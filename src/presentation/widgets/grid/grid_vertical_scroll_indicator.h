#pragma once

#include "presentation/widgets/grid/grid_scroll_indicator.h"

#include <QList>
#include <QPointer>

class QAbstractItemView;

// The grid's vertical indicator over item indexes (group lines and rows):
// it reads the laid-out items of a list that scrolls by whole items and
// jumps it to an item index, with that item at the top.
class GridVerticalScrollIndicator : public GridScrollIndicator {
    Q_OBJECT
public:
    // One laid-out item: its index and its edges as fractions of the visible
    // list height (0 top, 1 bottom).
    struct ItemPosition {
        int index = 0;
        double leading = 0.0;
        double trailing = 0.0;
    };

    struct Geometry {
        // Nothing is drawn when all items fit (or none is laid out).
        bool visible = false;
        int visibleCount = 0;
        double thumbFraction = 0.0;
        double largestStart = 1.0;
        double position = 0.0;
        double thumbLength = 0.0;
        double thumbStart = 0.0;
    };

    static Geometry computeGeometry(const QList<ItemPosition>& positions, int itemCount, double trackLength);
    // The item a jump with the pointer at `pointer` goes to.
    static int targetIndex(double pointer, double grabOffset, double trackLength, double thumbLength,
                           double largestStart, int itemCount);

    explicit GridVerticalScrollIndicator(QWidget* parent = nullptr);

    // The list it follows and drives; rows of one fixed height.
    void setView(QAbstractItemView* view);
    // The items of the list now laid out.
    QList<ItemPosition> itemPositions() const;
    int itemCount() const;
    Geometry geometryNow() const;

    std::optional<Thumb> thumb() const override;

protected:
    void jumpToPointer(double pointer) override;

private:
    QPointer<QAbstractItemView> m_view;
    QList<QMetaObject::Connection> m_connections;
};
