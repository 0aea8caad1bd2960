/*
 * Picks text colours by WCAG relative luminance, computed from the RGB channels with the alpha
 * ignored.
 */
#include "presentation/utils/readable_foreground.h"

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB gamma for one channel from 0 to 1: linear near black, a power curve above.
double channelLuminance(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channelLuminance(rgb.redF()) + 0.7152 * channelLuminance(rgb.greenF()) +
           0.0722 * channelLuminance(rgb.blueF());
}

}  // namespace

QColor readableForeground(const QColor& background) {
    const double l = relativeLuminance(background);
    // Holds up to an L of about 0.337: mid grey 128 has L near 0.216, and 0.266 squared is about
    // 0.071, so it gets white.
    const bool dark = (l + 0.05) * (l + 0.05) <= 0.15;
    return dark ? QColor(Qt::white) : QColor(0, 0, 0, 222);
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableText(const QColor& background, const QColor& preferred) {
    if (contrastRatio(background, preferred) >= 4.5) return preferred;
    const QColor light(Qt::white);
    const QColor dark(0x1c, 0x1b, 0x1f);
    return contrastRatio(background, light) >= contrastRatio(background, dark) ? light : dark;
}
