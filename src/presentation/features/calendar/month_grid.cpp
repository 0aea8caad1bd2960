/*
 * Switches between two forms of the same month according to the width. setData() stores the
 * inputs, works out the day list and passes both to whichever form exists. The form itself is
 * first built on a resize, from those stored inputs, so a change of form needs no new data. At
 * most one of the body and compact pointers is set, and that also records which form is in use.
 */
#include "presentation/features/calendar/month_grid.h"

#include "presentation/features/calendar/compact_month_view.h"
#include "presentation/features/calendar/month_grid_body.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

MonthGrid::MonthGrid(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
                     std::shared_ptr<const CalendarViewData> data, int firstWeekday,
                     const CalendarViewCallbacks& callbacks, const DateTimeValue& now, QWidget* parent)
    : QWidget(parent), m_callbacks(callbacks) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setData(monthStart, selectedDate, std::move(data), firstWeekday, now);
}

void MonthGrid::setData(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
                        std::shared_ptr<const CalendarViewData> data, int firstWeekday, const DateTimeValue& now) {
    // Has to be compared before m_monthStart is overwritten below. A new selection or result
    // within the same month leaves the scroll position alone.
    const bool otherMonth = monthStart != m_monthStart;
    m_monthStart = monthStart;
    m_selected = selectedDate;
    m_data = std::move(data);
    m_firstWeekday = firstWeekday;
    m_now = now;
    const DateTimeValue start = monthGridStartFor(monthStart, firstWeekday);
    m_days.clear();
    m_days.reserve(kMonthGridDays);
    for (int i = 0; i < kMonthGridDays; ++i) m_days.append(addCalendarDays(start, i));
    // Neither form exists during construction, so that first call just stores the data for
    // build().
    if (m_body) {
        m_body->setData(m_monthStart, m_days, m_data, m_now);
        // Another month starts at its first row, as a new grid would.
        if (otherMonth) m_area->verticalScrollBar()->setValue(0);
    }
    if (m_compact) m_compact->setData(m_monthStart, m_selected, m_days, m_data, m_firstWeekday, m_now);
}

void MonthGrid::build(bool wide) {
    // The old form vanishes at once but is deleted later from the event loop. Clearing the
    // pointers below keeps setData() from reaching it in between.
    if (m_shown) {
        m_shown->hide();
        m_shown->deleteLater();
    }
    m_area = nullptr;
    m_body = nullptr;
    m_compact = nullptr;
    if (wide) {
        m_area = new QScrollArea(this);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setWidgetResizable(true);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* holder = new QWidget;
        auto* margin = new QVBoxLayout(holder);
        margin->setContentsMargins(12, 12, 12, 12);
        m_body = new MonthGridBody(m_monthStart, m_days, m_data, m_callbacks, m_now, holder);
        margin->addWidget(m_body);
        // The stretch takes up spare height, so the body stays at the top of a tall area.
        margin->addStretch(1);
        // The scroll area takes ownership of the holder, and with it the body, so deleting the
        // area frees them all.
        m_area->setWidget(holder);
        m_shown = m_area;
    } else {
        m_compact =
            new CompactMonthView(m_monthStart, m_selected, m_days, m_data, m_firstWeekday, m_callbacks, m_now, this);
        m_shown = m_compact;
    }
    layout()->addWidget(m_shown);
}

void MonthGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= kWideFrom;
    // A width of 599 gives the compact form and 600 the grid. Resizes that stay on one side keep
    // the existing form along with its state.
    if (!m_shown || wide != (m_body != nullptr)) build(wide);
}
