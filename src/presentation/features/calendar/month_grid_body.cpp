/*
 * Builds six rows of one week rail and seven day cells once, then refills those same widgets for
 * each new month. Both the constructor and setData() read `days` by position: rail w takes days[w
 * * 7] and the cell in column i takes days[w * 7 + i], so the list needs at least 42 entries.
 * Callbacks are handed out in the constructor alone; setData() leaves them as they are.
 */
#include "presentation/features/calendar/month_grid_body.h"

#include "presentation/features/calendar/calendar_view_controller.h"
#include "presentation/features/calendar/month_day_cell.h"
#include "presentation/features/calendar/week_rail.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

MonthGridBody::MonthGridBody(const DateTimeValue& monthStart, const QList<DateTimeValue>& days,
                             std::shared_ptr<const CalendarViewData> data, const CalendarViewCallbacks& callbacks,
                             const DateTimeValue& now, QWidget* parent)
    : QWidget(parent), m_data(std::move(data)) {
    setFixedHeight(kHeight);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kGap);
    const CalendarViewMeta* view = m_data ? m_data->viewOrNull() : nullptr;
    for (int week = 0; week < 6; ++week) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kGap);
        auto* rail = new WeekRail(days[week * 7], this);
        rail->setFixedHeight(kRowHeight);
        rail->onOpenWeek = callbacks.onOpenWeek;
        m_rails.append(rail);
        row->addWidget(rail);
        for (int i = 0; i < 7; ++i) {
            const DateTimeValue& day = days[week * 7 + i];
            auto* cell = new MonthDayCell(monthStart, day,
                                          m_data ? eventsStartingOn(*m_data, day) : QList<CalendarEventProjection>(),
                                          view, callbacks, now, this);
            cell->setFixedHeight(kRowHeight);
            // With the width hint ignored and a stretch of 1 each, long content can't widen a
            // column. In a grid 1000 wide the rail takes 30 and seven gaps take 56, which leaves
            // 914, about 130 a cell.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            m_cells.append(cell);
            row->addWidget(cell, 1);
        }
        rows->addLayout(row);
    }
}

void MonthGridBody::setData(const DateTimeValue& monthStart, const QList<DateTimeValue>& days,
                            std::shared_ptr<const CalendarViewData> data, const DateTimeValue& now) {
    m_data = std::move(data);
    // Without data the view is null and the cells get empty event lists, but they still take their
    // new days.
    const CalendarViewMeta* view = m_data ? m_data->viewOrNull() : nullptr;
    for (int week = 0; week < 6; ++week) m_rails[week]->setFirstDay(days[week * 7]);
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setDay(monthStart, days[i],
                           m_data ? eventsStartingOn(*m_data, days[i]) : QList<CalendarEventProjection>(), view, now);
}
