/*
 * Draws form items as fixed-height, two-line rows and makes the glyphs at their right end
 * clickable without giving them widgets of their own. The delegate paints the panel, icon, texts
 * and glyphs, and asks the view's controlRect where the glyphs go. Mouse presses and tooltips go
 * through controlAt, which tests the same rectangles, so the drawn and the clickable places agree.
 * A press on a control is emitted as controlClicked; other presses keep the list's normal
 * selection and dragging.
 */
#include "presentation/features/builder/form_items_view.h"

#include "presentation/features/builder/form_items_model.h"
#include "presentation/utils/style_icons.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

using builder::FormItem;
using builder::FormItemKind;

namespace {

// Row geometry in pixels: the row height, the side of a control's square click area, and the gap
// kept at both ends of a row.
constexpr int kRowHeight = 52;
constexpr int kControl = 28;
constexpr int kPad = 8;

// A null icon means that the row has none, as for plain fields without a layout kind; paint() then
// starts the text at the left padding.
QIcon leadingIcon(const FormItem& item, const QStyle* style) {
    switch (item.kind) {
    case FormItemKind::field:
        if (!item.field->kind) return {};
        return StyleIcons::standard(style, item.field->isTabLayout() ? QStyle::SP_FileDialogNewFolder
                                                                     : QStyle::SP_ToolBarHorizontalExtensionButton);
    case FormItemKind::action: return StyleIcons::standard(style, QStyle::SP_CommandLink);
    case FormItemKind::relation: return StyleIcons::standard(style, QStyle::SP_FileDialogListView);
    }
    return {};
}

// Reads the item straight from the model by index.row(), so the view has to show this very model
// and not a proxy that sorts or filters it.
class FormItemDelegate : public QStyledItemDelegate {
public:
    FormItemDelegate(FormItemsView* view, FormItemsModel* model)
        : QStyledItemDelegate(view), m_view(view), m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // No width of its own: a row spans the view, however wide it is.
        return {0, kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        const QStyle* style = m_view->style();
        // The style contributes just the row's background, including the selection; icon, texts
        // and controls are painted by hand below.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, m_view);
        const FormItem& item = m_model->items()[index.row()];
        QRect area = option.rect.adjusted(kPad, 0, -kPad, 0);
        const QIcon icon = leadingIcon(item, style);
        if (!icon.isNull()) {
            icon.paint(painter, QRect(area.left(), area.center().y() - 10, 20, 20));
            area.setLeft(area.left() + 28);
        }
        const bool collection = item.kind == FormItemKind::relation;
        // Keeps the texts clear of the controls: 28 + 4 = 32 pixels for the single menu button, 56
        // + 4 = 60 for the two buttons of a collection. Longer texts are elided to what is left.
        area.setRight(area.right() - (collection ? 2 * kControl : kControl) - 4);
        const QPalette& pal = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        // The view uses the same painter for the following rows, so font and pen must be put back.
        painter->save();
        QFont titleFont = option.font;
        painter->setFont(titleFont);
        painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics fm(titleFont);
        const QRect titleRect(area.left(), area.top() + 7, area.width(), fm.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        QFont subFont = option.font;
        subFont.setPointSizeF(subFont.pointSizeF() * 0.9);
        painter->setFont(subFont);
        painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        const QFontMetrics sm(subFont);
        // QRect::bottom() is the last row of pixels inside the rectangle. With a font height of 17
        // the title covers 7 to 23 and the subtitle starts at 26, leaving two pixels between them.
        const QRect subRect(area.left(), titleRect.bottom() + 3, area.width(), sm.height());
        painter->drawText(
            subRect, Qt::AlignLeft | Qt::AlignVCenter,
            sm.elidedText(index.data(FormItemsModel::SubtitleRole).toString(), Qt::ElideRight, area.width()));
        painter->restore();
        const auto drawControl = [&](FormItemsView::Control control, const QIcon& glyph) {
            QRect r = m_view->controlRect(index.row(), control);
            // The glyph is inset to 16 by 16 pixels, while the full 28 by 28 square reacts to the
            // mouse.
            glyph.paint(painter, r.adjusted(6, 6, -6, -6));
        };
        if (collection) {
            drawControl(FormItemsView::Control::rename, StyleIcons::standard(style, QStyle::SP_FileDialogContentsView));
            drawControl(FormItemsView::Control::configure,
                        StyleIcons::standard(style, QStyle::SP_FileDialogDetailedView));
        } else {
            // Three dots in the text colour, as the table list draws its
            // menu, readable in either brightness.
            const QPointF centre = QRectF(m_view->controlRect(index.row(), FormItemsView::Control::menu)).center();
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
            for (int i = -1; i <= 1; ++i) painter->drawEllipse(centre + QPointF(0, i * 6), 2.0, 2.0);
            painter->restore();
        }
    }

private:
    FormItemsView* m_view;
    FormItemsModel* m_model;
};

}  // namespace

FormItemsView::FormItemsView(FormItemsModel* model, QWidget* parent) : QListView(parent), m_model(model) {
    setModel(model);
    // A view does not take ownership of its delegate; the parent passed to the constructor is what
    // gets it deleted.
    setItemDelegate(new FormItemDelegate(this, model));
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds because sizeHint gives the same height for each row. A row height that depends on the
    // item would need this turned off.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
}

// Controls are laid out from the right edge inwards. For a row 400 wide and 52 high at the origin,
// menu or configure covers x 364 to 391 and rename covers 336 to 363, both from y 11 to 38.
// Control::none yields an empty rectangle, which contains no point.
QRect FormItemsView::controlRect(int row, Control control) const {
    const QRect rect = visualRect(m_model->index(row));
    const int right = rect.right() - kPad;
    const int top = rect.center().y() - kControl / 2;
    switch (control) {
    case Control::menu:
    case Control::configure: return {right - kControl + 1, top, kControl, kControl};
    case Control::rename: return {right - 2 * kControl + 1, top, kControl, kControl};
    case Control::none: break;
    }
    return {};
}

// Menu and configure share one rectangle, so the item's kind has to decide which controls are
// tested. The row check comes first because the item is then read by index.
FormItemsView::Control FormItemsView::controlAt(int row, QPoint pos) const {
    if (row < 0 || row >= m_model->rowCount()) return Control::none;
    const bool collection = m_model->items()[row].kind == FormItemKind::relation;
    const QList<Control> controls =
        collection ? QList<Control>{Control::rename, Control::configure} : QList<Control>{Control::menu};
    for (Control control : controls)
        if (controlRect(row, control).contains(pos)) return control;
    return Control::none;
}

void FormItemsView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const Control control = controlAt(index.row(), event->position().toPoint());
        if (control != Control::none) {
            // The signal goes out on the press, and the base class does not see the event. A click
            // on a control therefore neither selects the row nor starts a drag.
            emit controlClicked(index.row(), control, event->globalPosition().toPoint());
            return;
        }
    }
    QListView::mousePressEvent(event);
}

// Tooltip events reach the viewport with positions in its own coordinates, the ones controlAt
// expects. Returning true ends the handling; a menu button or the rest of a row falls through to
// the base class.
bool FormItemsView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const Control control = index.isValid() ? controlAt(index.row(), help->pos()) : Control::none;
        if (control == Control::rename) {
            QToolTip::showText(help->globalPos(), tr("Rename collection"), this);
            return true;
        }
        if (control == Control::configure) {
            QToolTip::showText(help->globalPos(), tr("Configure collection"), this);
            return true;
        }
    }
    return QListView::viewportEvent(event);
}
