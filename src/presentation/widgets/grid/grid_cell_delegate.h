#pragma once

#include "presentation/widgets/grid/grid_colors.h"

#include <QStyledItemDelegate>

// Paints the lines of the record grid: row cells with their stripe or
// selection colour, and group lines with their background, the collapse
// arrow and the "label: value" text running across the line's cells, and the
// group totals under their columns. A 1-pixel divider separates lines.
class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIndentPerLevel = 12;
    static constexpr int kCellPadding = 8;

    explicit GridCellDelegate(QObject* parent = nullptr);

    void setColors(const GridColors& colors) { m_colors = colors; }
    const GridColors& colors() const { return m_colors; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The large label style of group lines.
    static QFont groupFont(const QFont& base);

private:
    void paintGroup(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    GridColors m_colors;
};
