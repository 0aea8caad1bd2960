#pragma once

#include "application/calendar/calendar_resource_projection.h"
#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/resource_grid_columns.h"
#include "presentation/widgets/calendar/time_grid_frame.h"

// One day with a column per resource: each timed event in the column of the
// resource its record names, those naming no known resource in "Unassigned"
// at the end; a "+" button starts a record that carries its column's
// resource.
class ResourceDayGrid : public TimeGridFrame {
public:
    static constexpr double kTimeColumnWidth = 76;

    explicit ResourceDayGrid(QWidget* parent = nullptr);

    void setData(const DateTimeValue& day, QList<CalendarEventProjection> events, std::optional<CalendarViewMeta> view,
                 QList<CalendarResourceProjection> resources, bool beforeExpanded, bool afterExpanded);

    const QList<ResourceGridColumn>& columns() const { return m_columns; }

    // (a − 76) / columns within 148..240, a being the width less 40 (at
    // least 76).
    static double resourceColumnWidth(double availableWidth, int columns);

protected:
    void rebuild() override;
    double columnWidthFor(double availableWidth) const override {
        return resourceColumnWidth(availableWidth, columnCount());
    }
    int columnCount() const override { return std::max(1, int(m_columns.size())); }
    double timeColumnWidth() const override { return kTimeColumnWidth; }

private:
    DateTimeValue m_day;
    QList<CalendarResourceProjection> m_resources;
    QList<ResourceGridColumn> m_columns;
};
