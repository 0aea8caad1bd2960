#pragma once

#include "presentation/widgets/grid/grid_scroll_indicator.h"

#include <QPointer>

class QScrollBar;

// The grid's horizontal indicator: follows and drives the horizontal scroll
// of the grid's columns. Its strip, track and thumb carry the object names
// "grid_horizontal_scroll_hit_area", "grid_horizontal_scroll_track" and
// "grid_horizontal_scroll_thumb".
class GridHorizontalScrollIndicator : public GridScrollIndicator {
    Q_OBJECT
public:
    struct Geometry {
        double thumbLength = 0.0;
        double thumbStart = 0.0;
    };

    // `offset` none while no view is attached.
    static Geometry computeGeometry(double trackLength, double viewportWidth, double contentWidth,
                                    std::optional<double> offset);

    explicit GridHorizontalScrollIndicator(QWidget* parent = nullptr);

    // The scroll it follows (a hidden scroll bar of the grid's view).
    void setScrollBar(QScrollBar* scrollBar);
    void setExtent(double viewportWidth, double contentWidth);

    std::optional<Thumb> thumb() const override;

protected:
    void jumpToPointer(double pointer) override;

private:
    QPointer<QScrollBar> m_scrollBar;
    QList<QMetaObject::Connection> m_connections;
    double m_viewportWidth = 0.0;
    double m_contentWidth = 0.0;
};
