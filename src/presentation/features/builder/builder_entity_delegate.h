#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

// Draws one table of the builder's left panel: the title over the table name
// (each one line, elided), the selected table on the palette's
// sidebar-active colour, and a menu button at the end.
class BuilderEntityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;
    static constexpr int kMenuWidth = 36;

    explicit BuilderEntityDelegate(std::function<QColor()> selectedColour, QObject* parent = nullptr);

    // The menu button's area within an item's rectangle.
    static QRect menuRect(const QRect& item);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<QColor()> m_selectedColour;
};
