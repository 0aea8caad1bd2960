#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"

#include <QWidget>

#include <memory>

class CompactMonthView;
class MonthGridBody;
class QScrollArea;

// The month display mode: the 42 days from the month grid start, as the
// month grid (in a scroll area with a margin of 12) from 600 px wide, else
// as the compact month. The choice is made again at every resize. Another
// month, selection or result is shown in place by the form on screen.
class MonthGrid : public QWidget {
public:
    static constexpr int kWideFrom = 600;

    MonthGrid(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
              std::shared_ptr<const CalendarViewData> data, int firstWeekday, const CalendarViewCallbacks& callbacks,
              const DateTimeValue& now, QWidget* parent = nullptr);

    void setData(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
                 std::shared_ptr<const CalendarViewData> data, int firstWeekday, const DateTimeValue& now);

    const QList<DateTimeValue>& days() const { return m_days; }
    // The shown form; the other is null.
    MonthGridBody* body() const { return m_body; }
    CompactMonthView* compact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(bool wide);

    DateTimeValue m_monthStart;
    DateTimeValue m_selected;
    std::shared_ptr<const CalendarViewData> m_data;
    int m_firstWeekday = 1;
    CalendarViewCallbacks m_callbacks;
    DateTimeValue m_now;
    QList<DateTimeValue> m_days;
    QWidget* m_shown = nullptr;
    QScrollArea* m_area = nullptr;
    MonthGridBody* m_body = nullptr;
    CompactMonthView* m_compact = nullptr;
};
