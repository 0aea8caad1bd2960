/*
 * Wraps child items into rows and answers Qt's size questions from the same pass. heightForWidth
 * and setGeometry both run place, the first only measuring and the second also moving the items,
 * so the height promised for a width is the height the rows then take. place asks itemWidth for
 * each width and collects a whole row before positioning it. m_items owns its layout items until
 * takeAt hands one out.
 */
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

FormFlowLayout::FormFlowLayout(int itemGap, int rowGap, QWidget* parent)
    : QLayout(parent), m_itemGap(itemGap), m_rowGap(rowGap) {
    setContentsMargins(0, 0, 0, 0);
}

FormFlowLayout::~FormFlowLayout() {
    // Deleting a QWidgetItem leaves its widget alone; the widget belongs to its parent widget.
    for (const Entry& entry : m_items) delete entry.item;
}

void FormFlowLayout::addWidget(QWidget* widget, WidthRule width) {
    addChildWidget(widget);
    m_items << Entry{new QWidgetItem(widget), std::move(width)};
    invalidate();
}

void FormFlowLayout::addItem(QLayoutItem* item) {
    // A negative rule sends itemWidth to the item's own size hint.
    m_items << Entry{item, [](double) { return -1.0; }};
}

QLayoutItem* FormFlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index).item : nullptr;
}

QLayoutItem* FormFlowLayout::takeAt(int index) {
    // Past the end the answer must be null, because callers empty a layout by taking items until
    // none comes back. A taken item belongs to the caller.
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index).item;
}

double FormFlowLayout::itemWidth(int index, double rowWidth) const {
    const Entry& entry = m_items.at(index);
    // Calling an empty std::function throws, so a missing rule counts as natural width.
    const double rule = entry.width ? entry.width(rowWidth) : -1;
    if (rule >= 0) return std::min(rule, rowWidth);
    const QWidget* widget = entry.item->widget();
    return std::min<double>(widget ? widget->sizeHint().width() : entry.item->sizeHint().width(), rowWidth);
}

int FormFlowLayout::place(const QRect& rect, bool apply) const {
    const double rowWidth = std::max(0, rect.width());
    double x = 0;
    int y = 0;
    int rowHeight = 0;
    bool rowEmpty = true;
    // The items of the row being filled, placed once the row is complete
    // (right-aligned rows move by the room left at their end).
    QList<std::pair<QLayoutItem*, QRect>> row;
    const auto flush = [&] {
        // right() is the last pixel inside a QRect, hence the + 1. With a rect 300 wide at x 0 and
        // a last item from 200, 60 wide, the row ends at 260 and moves by 40.
        const int shift =
            m_alignRight && !row.isEmpty() ? std::max(0, rect.width() - (row.last().second.right() + 1 - rect.x())) : 0;
        if (apply)
            for (const auto& [item, geometry] : row) item->setGeometry(geometry.translated(shift, 0));
        row.clear();
    };
    for (int i = 0; i < m_items.size(); ++i) {
        QLayoutItem* item = m_items.at(i).item;
        if (item->isEmpty()) continue;
        const double width = itemWidth(i, rowWidth);
        // Half a pixel of slack: snapped widths are fractions that fill a
        // row exactly.
        if (!rowEmpty && x + width > rowWidth + 0.5) {
            flush();
            y += rowHeight + m_rowGap;
            x = 0;
            rowHeight = 0;
        }
        // Both edges are rounded, not the width, so errors do not add up. Three items of 33.33
        // without gaps in 100 pixels get edges 0, 33, 67, 100, thus widths 33, 34, 33.
        const int left = static_cast<int>(std::lround(x));
        const int pixelWidth = std::max(0, static_cast<int>(std::lround(x + width)) - left);
        const int height = item->hasHeightForWidth() ? item->heightForWidth(pixelWidth) : item->sizeHint().height();
        row.append({item, QRect(rect.x() + left, rect.y() + y, pixelWidth, height)});
        rowHeight = std::max(rowHeight, height);
        x += width + m_itemGap;
        rowEmpty = false;
    }
    flush();
    // rowEmpty turns false at the first visible item and stays so; a layout with none is 0 high.
    // The last row adds no gap below it.
    return rowEmpty && y == 0 ? 0 : y + rowHeight;
}

int FormFlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

void FormFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

QSize FormFlowLayout::sizeHint() const {
    if (!m_alignRight) return minimumSize();
    // A button row asks for room for all its items in one row.
    int width = 0;
    int height = 0;
    bool first = true;
    for (const Entry& entry : m_items) {
        if (entry.item->isEmpty()) continue;
        width += (first ? 0 : m_itemGap) + entry.item->sizeHint().width();
        height = std::max(height, entry.item->sizeHint().height());
        first = false;
    }
    return QSize(width, height);
}

QSize FormFlowLayout::minimumSize() const {
    int width = 0;
    for (const Entry& entry : m_items)
        if (!entry.item->isEmpty()) width = std::max(width, entry.item->minimumSize().width());
    // The widest item sets the width, since each item can stand in a row of its own. The height is
    // left to heightForWidth.
    return QSize(width, 0);
}
