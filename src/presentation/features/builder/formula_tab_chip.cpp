/*
 * A push button drawn as a pill in one of two palette-based styles. A click does not change the
 * selection by itself; the owner has to call setSelected on the chips concerned.
 */
#include "presentation/features/builder/formula_tab_chip.h"

FormulaTabChip::FormulaTabChip(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    // Push buttons in a dialog are auto-default, so Enter could otherwise press a chip.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSelected(false);
}

void FormulaTabChip::setSelected(bool selected) {
    m_selected = selected;
    // Both styles share border width, radius and padding, so a chip keeps its size when selected.
    setStyleSheet(selected
                      ? QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                       " border: 1px solid palette(highlight); border-radius: 18px;"
                                       " padding: 8px 16px; }")
                      : QStringLiteral("QPushButton { background: transparent; color: palette(text);"
                                       " border: 1px solid palette(mid); border-radius: 18px;"
                                       " padding: 8px 16px; }"));
}
