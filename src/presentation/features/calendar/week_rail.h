#pragma once

#include "core/utils/date_time_value.h"

#include <QWidget>

#include <functional>

// The rail at the left of a month grid's week row: "Week" turned a quarter
// turn, reading upwards; a click opens the week of the row's first day.
class WeekRail : public QWidget {
public:
    static constexpr int kWidth = 30;

    WeekRail(DateTimeValue firstDay, QWidget* parent = nullptr);

    const DateTimeValue& firstDay() const { return m_firstDay; }
    void setFirstDay(const DateTimeValue& firstDay) { m_firstDay = firstDay; }
    std::function<void(const DateTimeValue& firstDay)> onOpenWeek;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DateTimeValue m_firstDay;
};
