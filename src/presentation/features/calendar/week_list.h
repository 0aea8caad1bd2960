#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"
#include "domain/meta/meta_registry.h"

#include <QScrollArea>

class EventCardList;
class QLabel;
class QPushButton;
class QToolButton;

// The week as seven day cards in a vertically scrolling list with a margin
// of 12: each card covers its date's operational day, with a header (the
// operational-day label, which opens the day; an add button at the day's
// start when there is a view) and the events overlapping that day as full
// cards, or "No events". The cards stay from load to load and take each new
// week in place.
class WeekList : public QScrollArea {
public:
    struct DayCard {
        DateTimeValue day;
        CalendarTimeRange range;
        QWidget* card = nullptr;
        QWidget* header = nullptr;
        // Null without a view.
        QToolButton* add = nullptr;
        // Exactly one of these two: the events, or the text without any.
        EventCardList* events = nullptr;
        QLabel* empty = nullptr;
    };

    WeekList(const DateTimeValue& weekStart, const QList<CalendarEventProjection>& events, const CalendarViewMeta* view,
             const MetaRegistry* registry, const CalendarViewCallbacks& callbacks, const DateTimeValue& now,
             QWidget* parent = nullptr);

    // Shows another week or other events; `view` and `registry` must outlive
    // the next call.
    void setData(const DateTimeValue& weekStart, const QList<CalendarEventProjection>& events,
                 const CalendarViewMeta* view, const MetaRegistry* registry, const DateTimeValue& now);

    const QList<DayCard>& cards() const { return m_cards; }

private:
    // The widgets of a card, made once; cards() shows those in use.
    struct CardParts {
        QWidget* card = nullptr;
        QPushButton* header = nullptr;
        QToolButton* add = nullptr;
        EventCardList* events = nullptr;
        QLabel* empty = nullptr;
    };

    CalendarViewCallbacks m_callbacks;
    const CalendarViewMeta* m_view = nullptr;
    QList<CardParts> m_parts;
    QList<DayCard> m_cards;
};
