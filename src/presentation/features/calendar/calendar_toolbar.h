#pragma once

#include "application/calendar/calendar_view_periods.h"

#include <QWidget>

#include <functional>
#include <optional>

class ElidedLine;
class QHBoxLayout;

// What the calendar screen shows in its toolbar.
struct CalendarToolbarInputs {
    QList<CalendarViewMeta> views;
    std::optional<qint64> selectedViewId;
    CalendarDisplayMode mode = CalendarDisplayMode::Week;
    // The selected view has resources.
    bool resourcesAvailable = false;
    // The resource day is on and the view has resources.
    bool resourceDayOn = false;
    QString rangeLabel;

    bool operator==(const CalendarToolbarInputs&) const = default;
};

// The bar above the calendar's child view: view choice, previous and next
// period, the period label, the display modes, the resource-day switch (day
// mode with resources only) and refresh. Wide from 900 px, compact (44 high,
// menus instead of segments) below. It keeps no state: every control calls
// one of the callbacks, and the screen sets new inputs.
class CalendarToolbar : public QWidget {
public:
    static constexpr int kWideFrom = 900;
    static constexpr int kCompactHeight = 44;

    explicit CalendarToolbar(QWidget* parent = nullptr);

    void setInputs(CalendarToolbarInputs inputs);
    bool isWide() const { return m_wide; }

    // The width of the wide form's period label for `text`: its one-line
    // width plus 16, within 76..220.
    int rangeLabelWidth(const QString& text) const;

    std::function<void(qint64 viewId)> onViewChanged;
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void(CalendarDisplayMode mode)> onModeChanged;
    std::function<void(bool on)> onResourceDayChanged;
    std::function<void()> onRefresh;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void buildWide();
    void buildCompact();
    QWidget* iconButton(const char* name, int kind, const QString& tooltip, const std::function<void()>& press);
    QString selectedViewName() const;

    CalendarToolbarInputs m_inputs;
    bool m_wide = false;
    bool m_built = false;
    // The period label of the bar as built.
    ElidedLine* m_rangeLabel = nullptr;
    QHBoxLayout* m_row;
};
