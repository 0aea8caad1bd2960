#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"

#include <QScrollArea>

#include <memory>

// The year display mode: twelve month cards with the count of events that
// start in each month, in as many columns as keep a card at most 260 wide,
// inside a vertically scrolling area with a margin of 12. The current month's
// card is highlighted; a click on a card opens its month.
class YearOverview : public QScrollArea {
public:
    static constexpr int kCardHeight = 112;
    static constexpr int kGap = 12;

    YearOverview(qint64 year, std::shared_ptr<const CalendarViewData> data, const CalendarViewCallbacks& callbacks,
                 const DateTimeValue& now, QWidget* parent = nullptr);

    // Shows another year or result in place.
    void setData(qint64 year, std::shared_ptr<const CalendarViewData> data, const DateTimeValue& now);

    // The columns for a grid width: the smallest whole number not below
    // width / 272, at least 1.
    static int columnCount(double width);
    // The columns and the card of `month` (1..12) at the current width, in
    // the grid's coordinates.
    int columns() const;
    QRectF cardRect(int month) const;
    // The events counted on `month`'s card.
    int countFor(int month) const;
    bool isCurrentMonth(int month) const;
    QWidget* grid() const { return widget(); }

private:
    class Cards;

    qint64 m_year;
    std::shared_ptr<const CalendarViewData> m_data;
    CalendarViewCallbacks m_callbacks;
    DateTimeValue m_now;
};
