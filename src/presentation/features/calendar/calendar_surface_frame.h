#pragma once

#include <QWidget>

// A ground of the calendar surface palette: the cell fill with a border line
// along the bottom (the toolbar's and the all-day strip's), or a card with a
// 1 px border and a corner radius of 8 (the week list's days).
class CalendarSurfaceFrame : public QWidget {
public:
    enum class Shape { BottomLine, Card };

    explicit CalendarSurfaceFrame(Shape shape, QWidget* parent = nullptr) : QWidget(parent), m_shape(shape) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
};
