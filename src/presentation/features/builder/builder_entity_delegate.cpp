/*
 * Paints a row of the entity list from model roles and decides where its menu button lies. The
 * colour under the selected row comes from a callback run during painting, so a change in what it
 * returns shows at the next repaint. Selection is read from the model's SelectedRole, not from the
 * view's own selection state. menuRect serves both the painting here and the hit test in the list
 * view, which keeps the dots and the clickable area together.
 */
#include "presentation/features/builder/builder_entity_delegate.h"

#include "presentation/features/builder/builder_entity_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

BuilderEntityDelegate::BuilderEntityDelegate(std::function<QColor()> selectedColour, QObject* parent)
    : QStyledItemDelegate(parent), m_selectedColour(std::move(selectedColour)) {}

// QRect::right() is the last pixel inside, so an item at x 0 with width 300 has right 299 and a
// button from 259 to 294.
QRect BuilderEntityDelegate::menuRect(const QRect& item) {
    return QRect(item.right() - kMenuWidth - 4, item.top(), kMenuWidth, item.height());
}

void BuilderEntityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& p = option.palette;
    const QRect card = option.rect.adjusted(6, 2, -6, -2);
    const bool selected = index.data(BuilderEntityListModel::SelectedRole).toBool();
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(card, 10, 10);
        painter->fillPath(path, m_selectedColour ? m_selectedColour() : p.color(QPalette::Highlight).lighter(170));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(card, 10, 10);
        QColor hover = p.color(QPalette::WindowText);
        hover.setAlphaF(0.06f);
        painter->fillPath(path, hover);
    }
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(p.color(QPalette::Highlight));
        pen.setWidthF(1.5);
        painter->setPen(pen);
        // Insetting by half the 1.5 pen width keeps the whole stroke inside the card.
        painter->drawRoundedRect(QRectF(card).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }

    // The right inset leaves the menu button free: for a 300 wide item at x 0 the text spans 18 to
    // 253 and the button starts at 259.
    const QRect text = card.adjusted(12, 6, -kMenuWidth - 4, -6);
    QFont titleFont = option.font;
    if (selected) titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics nameMetrics(option.font);
    const int top = text.top() + (text.height() - titleMetrics.height() - nameMetrics.height()) / 2;
    painter->setFont(titleFont);
    painter->setPen(p.color(QPalette::WindowText));
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, text.width()));
    painter->setFont(option.font);
    painter->setPen(p.color(QPalette::PlaceholderText));
    const QString table = index.data(BuilderEntityListModel::TableNameRole).toString();
    painter->drawText(QRect(text.left(), top + titleMetrics.height(), text.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(table, Qt::ElideRight, text.width()));

    // The menu button: three dots.
    const QRect menu = menuRect(option.rect);
    painter->setPen(Qt::NoPen);
    painter->setBrush(p.color(QPalette::WindowText));
    const QPointF centre = QRectF(menu).center();
    // The dots are 6 apart: in a 52 high row at y 0 their centres are at 20, 26 and 32.
    for (int i = -1; i <= 1; ++i) painter->drawEllipse(centre + QPointF(0, i * 6), 2.0, 2.0);
    painter->restore();
}

QSize BuilderEntityDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}
