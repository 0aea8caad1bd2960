#pragma once

#include "application/calendar/calendar_event_projection.h"

#include <QWidget>

// One day tile of the compact month: the day number at the top and, at the
// bottom, a dot per event for the first three and "+n" for the rest. The
// compact month handles its taps.
class CompactMonthDay : public QWidget {
public:
    CompactMonthDay(const DateTimeValue& day, bool otherMonth, bool selected, bool today,
                    QList<CalendarEventProjection> events, const DateTimeValue& now, QWidget* parent = nullptr);

    // Shows another day, or the same with other events, in place.
    void setDay(const DateTimeValue& day, bool otherMonth, bool selected, bool today,
                QList<CalendarEventProjection> events, const DateTimeValue& now);

    const DateTimeValue& day() const { return m_day; }
    bool otherMonth() const { return m_otherMonth; }
    bool selected() const { return m_selected; }
    int dotCount() const { return int(std::min<qsizetype>(3, m_events.size())); }
    // "+n" for the events beyond three; empty otherwise.
    QString moreText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DateTimeValue m_day;
    bool m_otherMonth;
    bool m_selected;
    bool m_today;
    QList<CalendarEventProjection> m_events;
    DateTimeValue m_now;
};
