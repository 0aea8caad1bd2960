#include "presentation/utils/readable_foreground.h"

#include <cmath>

namespace {

double channelLuminance(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

QColor readableForeground(const QColor& background) {
    const QColor rgb = background.toRgb();
    const double l = 0.2126 * channelLuminance(rgb.redF()) + 0.7152 * channelLuminance(rgb.greenF()) +
                     0.0722 * channelLuminance(rgb.blueF());
    const bool dark = (l + 0.05) * (l + 0.05) <= 0.15;
    return dark ? QColor(Qt::white) : QColor(0, 0, 0, 222);
}
