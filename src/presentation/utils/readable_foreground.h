#pragma once

#include <QColor>

// The text and icon colour that reads on `background`: white when the colour
// counts as dark by its WCAG relative luminance L ((L + 0.05)^2 <= 0.15),
// else black at 87 % opacity.
QColor readableForeground(const QColor& background);

// The WCAG contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// `preferred` when it reads on `background` with a contrast of at least
// 4.5:1, else whichever of white and near-black contrasts more.
QColor readableText(const QColor& background, const QColor& preferred);
