#pragma once

#include <QColor>

// The text and icon colour that reads on `background`: white when the colour
// counts as dark by its WCAG relative luminance L ((L + 0.05)^2 <= 0.15),
// else black at 87 % opacity.
QColor readableForeground(const QColor& background);
