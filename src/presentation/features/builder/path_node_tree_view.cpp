/*
 * Shows a path tree as two-line tiles and turns a click into either a choice or an expansion. The
 * delegate draws the tile in column 0 by hand and leaves the mark in column 1 to the standard
 * painting. Clicks go to activate(), which looks up the node in the model and decides by its
 * children and the clicked column. Opening a node makes the view ask the model for its children,
 * so rows appear as the user goes deeper.
 */
#include "presentation/features/builder/path_node_tree_view.h"

#include "presentation/features/builder/path_node_model.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// A tile: the label, and under it the label path in the muted colour.
class PathTileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Both columns report the same height, so the tile alone sets the row height. The width of 40
    // matches the fixed size given to column 1 in the view's constructor.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != 0) return {40, tileHeight(option)};
        return {QStyledItemDelegate::sizeHint(option, index).width(), tileHeight(option)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString title = opt.text;
        // With the text removed, the style draws just the background and state of the item;
        // otherwise the title would be painted a second time under the two lines.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // The margin of 4 above and below is the 8 that tileHeight() adds. With a font height of
        // 16 the tile is 2 * 16 + 8 = 40 high, and the 32 left inside hold exactly two lines.
        const QRect area = opt.rect.adjusted(4, 4, -4, -4);
        const QFontMetrics fm(opt.font);
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(QPalette::Text));
        painter->drawText(QRect(area.left(), area.top(), area.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(title, Qt::ElideRight, area.width()));
        painter->setPen(opt.palette.color(QPalette::PlaceholderText));
        // A long path is shortened in the middle, so its start and its last part both stay
        // readable, while the title above loses its end.
        const QString subtitle = index.data(PathNodeModel::SubtitleRole).toString();
        painter->drawText(QRect(area.left(), area.top() + fm.height(), area.width(), fm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(subtitle, Qt::ElideMiddle, area.width()));
        painter->restore();
    }

private:
    static int tileHeight(const QStyleOptionViewItem& option) { return 2 * option.fontMetrics.height() + 8; }
};

}  // namespace

PathNodeTreeView::PathNodeTreeView(const QList<builder::PathNode>& nodes, const QString& actionTip, QWidget* parent)
    : QTreeView(parent) {
    setObjectName(QStringLiteral("pathNodeTree"));
    m_model = new PathNodeModel(nodes, actionTip, this);
    setModel(m_model);
    setItemDelegate(new PathTileDelegate(this));
    setHeaderHidden(true);
    // Lets the view measure one row and use that height for the rest, which holds because
    // tileHeight() depends on the font and not on the node.
    setUniformRowHeights(true);
    // Opening and closing is done by activate() on a click; the built-in double-click handling
    // would toggle the row on top of that.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this the header would stretch the last column, and the extra width is meant for the
    // tiles in column 0.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Fixed);
    header()->resizeSection(1, 40);
    connect(this, &QTreeView::clicked, this, &PathNodeTreeView::activate);
}

// A leaf is chosen from either column, even though its second one is blank. For a node with
// children the column decides, and an invalid index does nothing.
void PathNodeTreeView::activate(const QModelIndex& index) {
    const builder::PathNode* node = m_model->node(index);
    if (!node) return;
    if (!node->hasChildren()) {
        emit nodeChosen(node);
        return;
    }
    if (index.column() == 1) {
        emit nodeChosen(node);
        return;
    }
    // Only column 0 gets here, and that is the column the model keeps children under.
    setExpanded(index, !isExpanded(index));
}
