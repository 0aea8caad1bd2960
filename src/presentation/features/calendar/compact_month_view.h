#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"

#include <QWidget>

#include <memory>

class CompactEventList;
class CompactMonthDay;
class ElidedLine;
class QLabel;
class QToolButton;

// The month on a narrow area: a small calendar of 42 day tiles under a row
// of narrow weekday names, the selected day's line with its event count and
// an add button, and that day's events as compact tiles. A tap on a day of
// the month selects it; a sideways swipe of 250 px/s or more moves to the
// previous (to the right) or next month (to the left).
class CompactMonthView : public QWidget {
public:
    static constexpr double kSwipeSpeed = 250;
    static constexpr int kHeaderHeight = 22;

    CompactMonthView(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
                     const QList<DateTimeValue>& days, std::shared_ptr<const CalendarViewData> data, int firstWeekday,
                     const CalendarViewCallbacks& callbacks, const DateTimeValue& now, QWidget* parent = nullptr);

    // Shows another month, selection or result in place.
    void setData(const DateTimeValue& monthStart, const DateTimeValue& selectedDate, const QList<DateTimeValue>& days,
                 std::shared_ptr<const CalendarViewData> data, int firstWeekday, const DateTimeValue& now);

    // The height of the month part for the largest width and height the
    // parent allows: min(0.68·w, max(0.58·h, 180), 290).
    static double monthHeight(double width, double height);
    // The speed a drag ended with, in px/s along x; none without one.
    std::optional<double> lastSwipeSpeed() const { return m_lastSpeed; }

    const QList<CompactMonthDay*>& days() const { return m_days; }
    QStringList weekdayHeader() const { return m_weekdays; }
    ElidedLine* selectedLine() const { return m_line; }
    // The add button; null without a view.
    QToolButton* addButton() const;
    // The selected day's events, or the text shown when it has none; the
    // other is null.
    CompactEventList* list() const;
    QLabel* emptyText() const;
    QRectF monthRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Sample {
        QPointF position;
        quint64 timestamp;
    };
    void layoutParts();
    void swipeEnded(std::optional<double> speed);

    DateTimeValue m_monthStart;
    DateTimeValue m_selected;
    std::shared_ptr<const CalendarViewData> m_data;
    const CalendarViewMeta* m_view = nullptr;
    CalendarViewCallbacks m_callbacks;
    QStringList m_weekdays;
    QList<CompactMonthDay*> m_days;
    ElidedLine* m_line;
    // Made once and then shown or hidden.
    QToolButton* m_add = nullptr;
    CompactEventList* m_list;
    QLabel* m_empty;
    int m_dividerY = 0;
    QList<Sample> m_samples;
    bool m_dragging = false;
    std::optional<double> m_lastSpeed;
};
