#pragma once

#include <QIcon>
#include <QPainter>

#include <functional>

// An icon of `size` logical pixels drawn by `paint` at 1x and 2x, on a
// transparent ground with antialiasing; `paint` sets its own pen and scale.
QIcon paintedIcon(int size, const std::function<void(QPainter&)>& paint);
