#pragma once

#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/time_grid_frame.h"

// The timed events of seven calendar dates side by side, each date on its
// own operational day, under a header of their dates; a click on a date's
// header calls onOpenDay with that date.
class WeekTimeGrid : public TimeGridFrame {
public:
    static constexpr double kTimeColumnWidth = 76;

    explicit WeekTimeGrid(QWidget* parent = nullptr);

    void setData(const DateTimeValue& weekStart, QList<CalendarEventProjection> events,
                 std::optional<CalendarViewMeta> view, bool beforeExpanded, bool afterExpanded);

    std::function<void(const DateTimeValue& date)> onOpenDay;

    // The column width for an available width: (a − 76) / 7 within
    // 148..220, a being the width less 40 (at least 76).
    static double weekColumnWidth(double availableWidth);

protected:
    void rebuild() override;
    double columnWidthFor(double availableWidth) const override { return weekColumnWidth(availableWidth); }
    int columnCount() const override { return 7; }
    double timeColumnWidth() const override { return kTimeColumnWidth; }

private:
    QList<DateTimeValue> days() const;

    DateTimeValue m_weekStart;
};
