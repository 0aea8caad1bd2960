#pragma once

#include <QSizeF>

#include <optional>

// The measures of the database gate, as pure functions of the sizes.
namespace db_gate_layout {

struct PanelGeometry {
    double margin = 0;  // around the panel
    double panelWidth = 0;
    double panelMinHeight = 0;
    double innerMargin = 0;  // inside the panel
};
// From the width and height available to the page.
PanelGeometry panelGeometry(double pageWidth, double pageHeight);

struct TileColumns {
    int count = 1;
    double tileWidth = 0;
};
inline constexpr double kTileGap = 10;
inline constexpr double kScrollGutter = 12;
// From the list width less the scroll bar's gutter and the page width.
TileColumns tileColumns(double listWidth, double pageWidth);

// Whether the three bar buttons stand one above the other (else in a row).
bool barIsStacked(QSizeF window, double barWidth);
inline constexpr double kBarGap = 8;

// The scroll bar's thumb stays visible from this many cards on.
inline constexpr int kAlwaysShownThumbFrom = 5;

// The slot a card dragged from `from` takes when dropped on the card at
// `hovered`: after it when dragged down, before it when dragged up; none
// when it is its own card.
std::optional<int> dropSlot(int from, int hovered);
// Where the placeholder stands among the cards left without the dragged one.
int placeholderPosition(int dragIndex, int dropTarget, int remaining);

}  // namespace db_gate_layout
