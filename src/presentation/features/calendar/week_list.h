#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"
#include "domain/meta/meta_registry.h"

#include <QScrollArea>

class EventCardList;
class QLabel;
class QToolButton;

// The week as seven day cards in a vertically scrolling list with a margin
// of 12: each card covers its date's operational day, with a header (the
// operational-day label, which opens the day; an add button at the day's
// start when there is a view) and the events overlapping that day as full
// cards, or "No events".
class WeekList : public QScrollArea {
public:
    struct DayCard {
        DateTimeValue day;
        CalendarTimeRange range;
        QWidget* card = nullptr;
        QWidget* header = nullptr;
        QToolButton* add = nullptr;
        EventCardList* events = nullptr;
        QLabel* empty = nullptr;
    };

    WeekList(const DateTimeValue& weekStart, const QList<CalendarEventProjection>& events, const CalendarViewMeta* view,
             const MetaRegistry* registry, const CalendarViewCallbacks& callbacks, const DateTimeValue& now,
             QWidget* parent = nullptr);

    const QList<DayCard>& cards() const { return m_cards; }

private:
    CalendarViewCallbacks m_callbacks;
    QList<DayCard> m_cards;
};
