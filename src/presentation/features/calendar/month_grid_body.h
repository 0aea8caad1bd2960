#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"

#include <QWidget>

#include <memory>

class MonthDayCell;
class WeekRail;

// The month grid on a wide area: six week rows 132 px high, 8 apart, each a
// week rail and seven day cells of equal width. No weekday header. Its rails
// and cells stay from load to load and take each new month in place.
class MonthGridBody : public QWidget {
public:
    static constexpr int kRowHeight = 132;
    static constexpr int kGap = 8;
    static constexpr int kHeight = 6 * kRowHeight + 5 * kGap;

    MonthGridBody(const DateTimeValue& monthStart, const QList<DateTimeValue>& days,
                  std::shared_ptr<const CalendarViewData> data, const CalendarViewCallbacks& callbacks,
                  const DateTimeValue& now, QWidget* parent = nullptr);

    // The 42 days of `monthStart`'s grid with the events of `data`.
    void setData(const DateTimeValue& monthStart, const QList<DateTimeValue>& days,
                 std::shared_ptr<const CalendarViewData> data, const DateTimeValue& now);

    const QList<MonthDayCell*>& cells() const { return m_cells; }
    const QList<WeekRail*>& rails() const { return m_rails; }

private:
    std::shared_ptr<const CalendarViewData> m_data;
    QList<MonthDayCell*> m_cells;
    QList<WeekRail*> m_rails;
};
