#pragma once

#include <QColor>

// The text colour that reads on `background`: white on dark colours, black at
// 87 % on light ones (by the colour's relative luminance).
QColor readableForeground(const QColor& background);
