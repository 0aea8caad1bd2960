#pragma once

#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/time_grid_frame.h"

// The timed events of one day over the view's operational day, with the
// collapsible sections before and after it. The grid only reads: taps and
// "+" buttons call the callbacks.
class DayTimeGrid : public TimeGridFrame {
public:
    static constexpr double kTimeColumnWidth = 118;

    explicit DayTimeGrid(QWidget* parent = nullptr);

    void setData(const DateTimeValue& day, QList<CalendarEventProjection> events, std::optional<CalendarViewMeta> view,
                 bool beforeExpanded, bool afterExpanded);

protected:
    void rebuild() override;
    double columnWidthFor(double availableWidth) const override;
    int columnCount() const override { return 0; }
    double timeColumnWidth() const override { return kTimeColumnWidth; }

private:
    DateTimeValue m_day;
};
