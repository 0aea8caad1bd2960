#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"
#include "presentation/features/calendar/compact_event_list.h"

#include <QWidget>

class MonthOverflowIndicator;
class QToolButton;

// One day of the month grid: its day number, an add button on days of the
// month when there is a view, its events (those starting that day) as a
// list of compact tiles, and badges with the counts scrolled out of sight
// above and below. A click outside the button and the tiles opens the day,
// for days of the month only. The grid keeps its cells from load to load
// and hands them each new day and its events.
class MonthDayCell : public QWidget {
public:
    static constexpr int kHeaderHeight = 28;

    MonthDayCell(const DateTimeValue& monthStart, const DateTimeValue& day, QList<CalendarEventProjection> events,
                 const CalendarViewMeta* view, const CalendarViewCallbacks& callbacks, const DateTimeValue& now,
                 QWidget* parent = nullptr);

    // Shows `day` of the month beginning at `monthStart` with its events. The
    // list scrolls back to its top and its counts follow at its next layout;
    // `view` must outlive the next call.
    void setDay(const DateTimeValue& monthStart, const DateTimeValue& day, QList<CalendarEventProjection> events,
                const CalendarViewMeta* view, const DateTimeValue& now);

    const DateTimeValue& day() const { return m_day; }
    bool inMonth() const { return m_inMonth; }
    // The list of the day's events; null when the day has none.
    CompactEventList* list() const;
    // The add button; null on days of other months and without a view.
    QToolButton* addButton() const;
    // The badges, null while their count is 0.
    MonthOverflowIndicator* aboveBadge() const;
    MonthOverflowIndicator* belowBadge() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeChildren();
    void setHiddenCounts(HiddenCounts counts);

    DateTimeValue m_day;
    bool m_inMonth = false;
    bool m_today = false;
    const CalendarViewMeta* m_view = nullptr;
    CalendarViewCallbacks m_callbacks;
    // Made on the first day that needs them, then shown or hidden.
    CompactEventList* m_list = nullptr;
    QToolButton* m_add = nullptr;
    MonthOverflowIndicator* m_above;
    MonthOverflowIndicator* m_below;
};
