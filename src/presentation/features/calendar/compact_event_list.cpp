/*
 * Shows a day's events as one-line tiles in a scrolling list and works out how many lie out of
 * sight. setEvents fills the model, and the delegate paints each row from it and fixes the common
 * row height. That height and the scroll bar's value give the item positions, from which the
 * hidden counts follow. Layouts, scrolls and new events all end in updateHiddenCounts, which calls
 * the host only when the counts differ from the last ones.
 */
#include "presentation/features/calendar/compact_event_list.h"

#include "presentation/features/calendar/calendar_event_list_model.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/event_tile_painter.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

// The space below each tile.
constexpr int kCompactTileSpaceBelow = 3;

QFont compactTileFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

}  // namespace

class CompactEventList::Delegate : public QStyledItemDelegate {
public:
    Delegate(CompactEventList& list, const CalendarEventListModel& model)
        : QStyledItemDelegate(&list), m_list(list), m_model(model) {}

    std::function<DateTimeValue()> clock = &DateTimeValue::nowLocal;

    // The font height is rounded up before the fixed parts are added: 14.2 becomes 15, and 15 + 6
    // + 3 gives a row of 24. itemPositions relies on the same number, so layout and counts agree.
    int rowHeight() const {
        return int(std::ceil(QFontMetricsF(compactTileFont(m_list.font())).height())) + 6 + kCompactTileSpaceBelow;
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {std::max(1, m_list.viewport()->width()), rowHeight()};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool dark = CalendarThemeScheme::fromPalette(m_list.palette()).dark;
        const CalendarEventProjection& event = m_model.event(index.row());
        // The tile leaves out the row's lowest pixels, which form the gap to the next tile.
        const QRectF box(option.rect.left(), option.rect.top(), option.rect.width(),
                         option.rect.height() - kCompactTileSpaceBelow);
        EventTilePainter::paintCompactTile(*p, box, event, eventColors(event, dark, clock()),
                                           DisplayDateContext::current(), m_list.font());
    }

private:
    CompactEventList& m_list;
    const CalendarEventListModel& m_model;
};

CompactEventList::CompactEventList(QWidget* parent) : QListView(parent), m_model(new CalendarEventListModel(this)) {
    m_delegate = new Delegate(*this, *m_model);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Equal rows let the view ask for one size, and let itemPositions find a row by
    // multiplication.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // With per-pixel scrolling the scroll bar's value is an offset in pixels, as itemPositions
    // takes it to be.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden bar still holds the scroll position and its range.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // The cell shows through: nothing is filled behind the tiles. A palette
    // rather than a style sheet, which would cost a style of its own per
    // list (a month shows 42).
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || !onRecordTap) return;
        const CalendarEventProjection& event = m_model->event(index.row());
        onRecordTap(event.entityKey, event.recordId);
    });
}

void CompactEventList::setEvents(QList<CalendarEventProjection> events) {
    m_model->setEvents(std::move(events), nullptr);
    // Other events start from their first, as a new list would.
    verticalScrollBar()->setValue(0);
    // Needed although scrolling also updates the counts: a bar already at 0 does not move, so it
    // reports nothing.
    updateHiddenCounts();
}

void CompactEventList::setClock(std::function<DateTimeValue()> clock) {
    m_delegate->clock = std::move(clock);
    viewport()->update();
}

int CompactEventList::count() const { return m_model->rowCount(); }

int CompactEventList::rowHeight() const { return m_delegate->rowHeight(); }

// Computed from the row height and not from the view's own layout, so it holds even before a
// pending layout has run. With rows of 24, an offset of 30 and a height of 100, the first item is
// 1, from -0.06 to 0.18, and the last is 5, from 0.9 to 1.14.
QList<ListItemPosition> CompactEventList::itemPositions() const {
    QList<ListItemPosition> positions;
    const double height = viewport()->height();
    const int rows = count();
    if (height <= 0 || rows == 0) return positions;
    const int row = rowHeight();
    const int offset = verticalScrollBar()->value();
    const int first = std::clamp(offset / row, 0, rows - 1);
    for (int i = first; i < rows; ++i) {
        const double top = i * row - offset;
        if (top >= height) break;
        positions.append({i, top / height, (top + row) / height});
    }
    return positions;
}

// Example with 10 events, rows 0.24 high and items 1 to 5 in view: item 1 at -0.06 to 0.18 is
// three quarters in view and counts, item 5 at 0.9 to 1.14 is less than half in view and does not.
// Items 1 to 4 remain, so 1 is above and 10 - 4 - 1 = 5 are below.
std::optional<HiddenCounts> CompactEventList::hiddenCountsFor(const QList<ListItemPosition>& positions, int n) {
    if (n == 0 || positions.isEmpty()) return HiddenCounts{};
    QList<int> taken;
    for (const ListItemPosition& item : positions) {
        const double extent = item.trailing - item.leading;
        if (extent <= 0) continue;
        const double inView = std::max(0.0, std::min(item.trailing, 1.0) - std::max(item.leading, 0.0));
        if (inView / extent >= 0.5) taken.append(item.index);
    }
    // A viewport lower than half a row has no item half in view; then a partly visible one is
    // enough.
    if (taken.isEmpty()) {
        for (const ListItemPosition& item : positions)
            if (item.trailing > 0 && item.leading < 1) taken.append(item.index);
    }
    if (taken.isEmpty()) return std::nullopt;
    const auto [first, last] = std::minmax_element(taken.cbegin(), taken.cend());
    return HiddenCounts{*first, std::max(0, n - *last - 1)};
}

void CompactEventList::updateHiddenCounts() {
    const std::optional<HiddenCounts> counts = hiddenCountsFor(itemPositions(), count());
    if (!counts || *counts == m_hidden) return;
    // Stored before the call, so a callback that asks hiddenCounts() gets the new values.
    m_hidden = *counts;
    if (onHiddenCountsChanged) onHiddenCountsChanged(m_hidden);
}

void CompactEventList::updateGeometries() {
    QListView::updateGeometries();
    updateHiddenCounts();
}

void CompactEventList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    updateHiddenCounts();
}

// The row height is measured from the list's font, so a new font needs a new layout, which also
// brings the counts up to date.
void CompactEventList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) scheduleDelayedItemsLayout();
}
