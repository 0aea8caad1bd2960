#pragma once

#include <QIcon>
#include <QPainter>

#include <functional>

// An icon of `size` logical pixels drawn by `paint` at 1x and 2x, on a
// transparent ground with antialiasing; `paint` sets its own pen and scale.
QIcon paintedIcon(int size, const std::function<void(QPainter&)>& paint);

// A line icon: `paint` draws with a round-capped pen of `color`, its width
// following the size, and no brush already set.
QIcon strokedIcon(int size, const QColor& color, const std::function<void(QPainter&)>& paint);

// The pen of the line icons.
QPen iconStrokePen(const QColor& color, int size);
