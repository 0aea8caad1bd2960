/*
 * Builds seven day cards once and fills them in setData(), which the constructor also calls for
 * the first week. m_parts keeps every widget of a card, while m_cards holds the dates and only the
 * widgets now in use; the lists run in step, so index i is the same card in both. The click
 * handlers capture that index instead of a date, and so follow whichever week was set last. The
 * view is a plain pointer, not owned, and is read again on a click.
 */
#include "presentation/features/calendar/week_list.h"

#include "presentation/features/calendar/calendar_icons.h"
#include "presentation/features/calendar/calendar_surface_frame.h"
#include "presentation/features/calendar/event_card_list.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

WeekList::WeekList(const DateTimeValue& weekStart, const QList<CalendarEventProjection>& events,
                   const CalendarViewMeta* view, const MetaRegistry* registry, const CalendarViewCallbacks& callbacks,
                   const DateTimeValue& now, QWidget* parent)
    : QScrollArea(parent), m_callbacks(callbacks) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    const QColor muted = CalendarSurfaceColors::fromPalette(palette()).mutedText;
    for (int i = 0; i < 7; ++i) {
        CardParts parts;
        auto* card = new CalendarSurfaceFrame(CalendarSurfaceFrame::Shape::Card, content);
        parts.card = card;
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(12, 12, 12, 12);
        inside->setSpacing(8);

        auto* headerRow = new QHBoxLayout;
        auto* header = new QPushButton(card);
        header->setObjectName(QStringLiteral("dayHeader"));
        header->setFlat(true);
        header->setCursor(Qt::PointingHandCursor);
        // QPushButton has no alignment property, so the style sheet moves the label to the left.
        header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
        QFont titleFont = header->font();
        titleFont.setPixelSize(14);
        titleFont.setWeight(QFont::Medium);
        header->setFont(titleFont);
        connect(header, &QPushButton::clicked, this, [this, i] {
            // Hands over the calendar date, not range.start, which the add button below uses for
            // the new record.
            if (m_callbacks.onOpenDay) m_callbacks.onOpenDay(m_cards[i].day);
        });
        parts.header = header;
        headerRow->addWidget(header, 1);
        QToolButton* add = createRecordButton(card);
        connect(add, &QToolButton::clicked, this, [this, i] {
            if (m_callbacks.onCreateAt && m_view) m_callbacks.onCreateAt(m_view, m_cards[i].range.start, std::nullopt);
        });
        parts.add = add;
        headerRow->addWidget(add);
        inside->addLayout(headerRow);

        parts.empty = new QLabel(CalendarGridTexts::noEvents(), card);
        QPalette palette = parts.empty->palette();
        palette.setColor(QPalette::WindowText, muted);
        parts.empty->setPalette(palette);
        inside->addWidget(parts.empty);
        parts.events = new EventCardList(EventCardList::Spacing{0, 0, 0, 0, 8}, card);
        parts.events->setFitsContent(true);
        parts.events->onRecordTap = m_callbacks.onRecordTap;
        inside->addWidget(parts.events);
        column->addWidget(card);
        m_parts.append(parts);
        // An empty entry holds the place: setData() writes to m_cards[i] and needs all seven
        // there.
        m_cards.append(DayCard{});
    }
    // Takes up the spare height of a tall viewport, so that the cards aren't stretched.
    column->addStretch(1);
    // The first week is in place before the area first sizes its content,
    // so that the cards are as high as their events from the first frame.
    setData(weekStart, events, view, registry, now);
    setWidget(content);
}

void WeekList::setData(const DateTimeValue& weekStart, const QList<CalendarEventProjection>& events,
                       const CalendarViewMeta* view, const MetaRegistry* registry, const DateTimeValue& now) {
    m_view = view;
    const DisplayDateContext context = DisplayDateContext::current();
    for (int i = 0; i < m_parts.size(); ++i) {
        const CardParts& parts = m_parts[i];
        DayCard& day = m_cards[i];
        // Counts from the start of weekStart's date, so a time of day in it has no effect: for a
        // week starting on the 3rd, card 2 is the 5th.
        day.day = addCalendarDays(startOfCalendarDate(weekStart), i);
        day.range = timeRangeForDay(day.day, view);
        day.card = parts.card;
        day.header = parts.header;
        parts.header->setText(operationalDayLabel(context, day.range.start, day.range.end));
        parts.add->setVisible(view != nullptr);
        // The button itself stays in m_parts, hidden, and comes back once a view is set.
        day.add = view ? parts.add : nullptr;

        const QList<CalendarEventProjection> dayEvents = eventsForRange(events, day.range.start, day.range.end);
        // The list's clock stands still at the `now` of this call, captured by value, until the
        // next setData().
        parts.events->setClock([now] { return now; });
        parts.events->setEvents(dayEvents, registry);
        parts.events->setVisible(!dayEvents.isEmpty());
        parts.empty->setVisible(dayEvents.isEmpty());
        day.events = dayEvents.isEmpty() ? nullptr : parts.events;
        day.empty = dayEvents.isEmpty() ? parts.empty : nullptr;
    }
}
