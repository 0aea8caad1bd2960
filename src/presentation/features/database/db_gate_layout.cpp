/*
 * Turns page, list and window sizes into margins, widths and column counts, and drag positions
 * into list slots, keeping no state between calls.
 */
#include "presentation/features/database/db_gate_layout.h"

#include <algorithm>
#include <cmath>

namespace db_gate_layout {

PanelGeometry panelGeometry(double w, double h) {
    PanelGeometry g;
    g.margin = w >= 600 ? 20 : 12;
    g.panelWidth = w >= 700 ? std::clamp(0.92 * w, 520.0, 1100.0) : w - 2 * g.margin;
    g.panelMinHeight = std::max(0.0, h - 2 * g.margin);
    g.innerMargin = w >= 600 ? 20 : 16;
    return g;
}

TileColumns tileColumns(double listWidth, double pageWidth) {
    const double target = pageWidth >= 600 ? 170 : 150;
    // n tiles take n * target + (n - 1) * gap, hence the gap added to the list: 700 wide on a page
    // of 800 gives floor(710 / 180) = 3.
    const int count = std::clamp(int(std::floor((listWidth + kTileGap) / (target + kTileGap))), 1, 4);
    return {count, (listWidth - (count - 1) * kTileGap) / count};
}

bool barIsStacked(QSizeF window, double barWidth) {
    const bool compactLandscape = window.width() > window.height() && std::min(window.width(), window.height()) < 600;
    const double buttonWidth = !compactLandscape && window.width() >= 600 ? 220 : 170;
    return !compactLandscape && barWidth < 3 * buttonWidth + 16;
}

std::optional<int> dropSlot(int from, int hovered) {
    if (from == hovered) return std::nullopt;
    return from < hovered ? hovered + 1 : hovered;
}

int placeholderPosition(int dragIndex, int dropTarget, int remaining) {
    // Slots still count the dragged card, so later ones move down by one: card 1 dropped in slot 4
    // stands at position 3.
    const int position = dragIndex < dropTarget ? dropTarget - 1 : dropTarget;
    return std::clamp(position, 0, remaining);
}

}  // namespace db_gate_layout
