/*
 * Draws one cell at a time for a table view, in one of two styles chosen by the model's group
 * role. Row cells get a background and elided text; group cells go through paintGroup, where the
 * cells of a line draw the same full-width label, each clipped to its own rectangle. Everything
 * drawn comes from the model's roles, the style option and the stored colours. paint saves the
 * painter first and restores it last, which undoes the font, pen and clip set in between.
 */
#include "presentation/widgets/grid/grid_cell_delegate.h"

#include "presentation/widgets/grid/grid_column_layout.h"
#include "presentation/widgets/grid/grid_item_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QTableView>

GridCellDelegate::GridCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QFont GridCellDelegate::groupFont(const QFont& base) {
    QFont font = base;
    // A font sized in pixels reports a point size of -1 and keeps its size; one of 9 points
    // becomes 10.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() + 1);
    font.setWeight(QFont::DemiBold);
    return font;
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    const QPalette& palette = option.palette;
    if (index.data(GridItemModel::IsGroupRole).toBool()) {
        paintGroup(painter, option, index);
    } else {
        QColor background;
        // Selection wins over the stripe. An odd row number leaves the colour invalid, so nothing
        // is filled.
        if (index.data(GridItemModel::SelectedRole).toBool()) {
            background = m_colors.selected;
        } else if (index.data(GridItemModel::RowNumberRole).toInt() % 2 == 0) {
            background = m_colors.stripe;
        }
        if (background.isValid()) painter->fillRect(r, background);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            painter->setFont(option.font);
            painter->setPen(palette.color(QPalette::Text));
            QRect textRect = r.adjusted(kCellPadding, 0, -kCellPadding, 0);
            Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
            // Column 0 is centred in a fixed 56-pixel box, 10 pixels in from the cell's left edge,
            // whatever the cell's own width.
            if (index.column() == 0) {
                textRect = QRect(r.left() + int(GridColumnLayout::kSideMargin), r.top(),
                                 int(GridColumnLayout::kNumberWidth), r.height());
                align = Qt::AlignCenter;
            }
            painter->drawText(textRect, align, option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        }
    }
    // Drawn after the content, so no background covers it. The clip that paintGroup may leave is
    // the cell itself, so the bottom pixel row still shows.
    if (index.row() + 1 < index.model()->rowCount()) {
        QColor divider = palette.color(QPalette::WindowText);
        divider.setAlphaF(0.12f);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), divider);
    }
    painter->restore();
}

void GridCellDelegate::paintGroup(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QRect r = option.rect;
    const QPalette& palette = option.palette;
    painter->fillRect(r, m_colors.groupBackground);
    painter->setPen(palette.color(QPalette::Text));
    painter->setFont(option.font);
    const QString total = index.data(Qt::DisplayRole).toString();
    if (!total.isEmpty() && index.column() > 0) {
        const QRect textRect = r.adjusted(kCellPadding, 0, -kCellPadding, 0);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(total, Qt::ElideRight, textRect.width()));
    }
    // The label runs over the whole line: each cell paints its own slice.
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    // Without a table view the cell's own rectangle stands for the whole line.
    const int lineLeft = view ? view->columnViewportPosition(0) : r.left();
    int lineWidth = r.width();
    if (view) {
        const int last = index.model()->columnCount() - 1;
        lineWidth = view->columnViewportPosition(last) + view->columnWidth(last) - lineLeft;
    }
    const int depth = index.data(GridItemModel::GroupDepthRole).toInt();
    const int left = lineLeft + int(GridColumnLayout::kSideMargin) + depth * kIndentPerLevel;
    // With the line at 0 and depth 1 the label starts at 0 + 10 + 12 = 22; a cell that ends left
    // of that has no slice to draw.
    if (left > r.right()) return;
    painter->setClipRect(r);
    painter->setRenderHint(QPainter::Antialiasing);
    const bool collapsed = index.data(GridItemModel::GroupCollapsedRole).toBool();
    const QPointF c(left + 6, r.center().y() + 0.5);
    QPainterPath arrow;
    if (collapsed) {
        arrow.moveTo(c.x() - 2.5, c.y() - 5);
        arrow.lineTo(c.x() + 3.5, c.y());
        arrow.lineTo(c.x() - 2.5, c.y() + 5);
    } else {
        arrow.moveTo(c.x() - 5, c.y() - 2.5);
        arrow.lineTo(c.x() + 5, c.y() - 2.5);
        arrow.lineTo(c.x(), c.y() + 3.5);
    }
    arrow.closeSubpath();
    painter->fillPath(arrow, palette.color(QPalette::Text));
    const QFont font = groupFont(option.font);
    painter->setFont(font);
    const int textLeft = left + 18;
    const int room = std::max(0, lineLeft + lineWidth - int(GridColumnLayout::kSideMargin) - textLeft);
    const QString label =
        QFontMetrics(font).elidedText(index.data(GridItemModel::GroupLabelRole).toString(), Qt::ElideRight, room);
    painter->drawText(QRect(textLeft, r.top(), room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}
