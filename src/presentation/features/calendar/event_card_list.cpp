/*
 * Shows events as painted cards in a list view, with a delegate that measures and draws each row
 * straight from the model. Row heights depend on the width, so the same measuring serves the
 * view's layout, the painting and the total height used when the list is sized to its content. New
 * events go to the model first and the fixed height is then taken from it. Clicks are turned back
 * into the event's keys through the row number.
 */
#include "presentation/features/calendar/event_card_list.h"

#include "presentation/features/calendar/calendar_event_list_model.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/event_card_painter.h"

#include <QEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

class EventCardList::Delegate : public QStyledItemDelegate {
public:
    Delegate(EventCardList& list, const CalendarEventListModel& model)
        : QStyledItemDelegate(&list), m_list(list), m_model(model) {}

    // Asked at each paint for the time that goes into a card's colours; it plays no part in the
    // heights.
    std::function<DateTimeValue()> clock = &DateTimeValue::nowLocal;

    // Built anew for each use, so that a changed font, palette or date context takes effect
    // without any cache to clear.
    EventCardPainter painter() const {
        return EventCardPainter(DisplayDateContext::current(), m_list.font(),
                                CalendarSurfaceColors::fromPalette(m_list.palette()).badgeFill);
    }
    double cardHeight(int row, double width) const {
        return painter().height(m_model.event(row), m_model.entityTitle(row), width);
    }
    double cardWidth() const { return std::max(1, m_list.viewport()->width()); }

    // The row is the card rounded up to whole pixels plus the gap: a card of 61.2 with a gap of 8
    // gives a row of 70.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const double width = cardWidth();
        return {int(width), int(std::ceil(cardHeight(index.row(), width))) + m_list.m_spacing.gap};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const bool dark = CalendarThemeScheme::fromPalette(m_list.palette()).dark;
        const EventCardPainter card = painter();
        // The row's rectangle includes the gap, so the card's own height is measured again and the
        // strip below it stays unpainted.
        const QRectF rect(option.rect.left(), option.rect.top(), option.rect.width(),
                          card.height(m_model.event(row), m_model.entityTitle(row), option.rect.width()));
        card.paint(*p, rect, m_model.event(row), m_model.entityTitle(row),
                   eventColors(m_model.event(row), dark, clock()));
    }

private:
    EventCardList& m_list;
    const CalendarEventListModel& m_model;
};

EventCardList::EventCardList(Spacing spacing, QWidget* parent)
    : QListView(parent), m_model(new CalendarEventListModel(this)), m_spacing(spacing) {
    m_delegate = new Delegate(*this, *m_model);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    // The side spacing lies outside the viewport, so viewport()->width() is already the width of a
    // card.
    setViewportMargins(spacing.left, spacing.top, spacing.right, spacing.bottom);
    // Nothing is filled behind the cards. A palette rather than a style
    // sheet: a sheet's transparent background would also be the window
    // colour the cards take their light or dark scheme from.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    // The tap handler is looked up at click time, so it may be set or replaced after construction.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || !onRecordTap) return;
        const CalendarEventProjection& event = m_model->event(index.row());
        onRecordTap(event.entityKey, event.recordId);
    });
}

void EventCardList::setEvents(QList<CalendarEventProjection> events, const MetaRegistry* registry) {
    m_model->setEvents(std::move(events), registry);
    if (m_fits) setFixedHeight(contentHeight(width()));
}

void EventCardList::setFitsContent(bool fits) {
    m_fits = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (fits) setFixedHeight(contentHeight(width()));
}

void EventCardList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // setFixedHeight() itself causes another resize. Reacting to a changed width only keeps that
    // one from measuring all the cards again.
    if (m_fits && event->oldSize().width() != event->size().width()) setFixedHeight(contentHeight(width()));
}

void EventCardList::setClock(std::function<DateTimeValue()> clock) {
    m_delegate->clock = std::move(clock);
    // A repaint is enough, since the clock does not affect the layout.
    viewport()->update();
}

int EventCardList::count() const { return m_model->rowCount(); }

int EventCardList::contentHeight(int width) const {
    // Works from the given width and not from the viewport: 300 with 12 left and right measures
    // cards at 276, and a width smaller than the margins still measures at 1.
    const double cardWidth = std::max(1, width - m_spacing.left - m_spacing.right);
    int height = m_spacing.top + m_spacing.bottom;
    // The rounding and gap must match the delegate's sizeHint(), or a list fitted to its content
    // would cut off its last card or leave space below it. The gap counts after the last card too,
    // and an empty list keeps just its top and bottom spacing.
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += int(std::ceil(m_delegate->cardHeight(row, cardWidth))) + m_spacing.gap;
    return height;
}

QRect EventCardList::cardRect(int row) const { return visualRect(m_model->index(row)); }

void EventCardList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // Row heights come from the font and texts, which the view does not measure again by itself,
    // so the rows are laid out anew.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::LanguageChange)
        scheduleDelayedItemsLayout();
}
