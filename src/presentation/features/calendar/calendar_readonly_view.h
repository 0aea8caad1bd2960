#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"
#include "presentation/features/calendar/calendar_view_controller.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CalendarToolbar;
class QLabel;
class QStackedLayout;
class TimeGridFrame;

// The calendar screen of the entity browser's calendar mode: the events of
// one calendar view over a day, week, month or year, under a toolbar. A
// progress ring while the first load runs, the failure or not-configured
// text instead of everything when there is one, else the toolbar strip and
// the child view of the mode. It only reads: taps on events and the create
// buttons call the host's callbacks. The child stays while its kind does
// (the mode, and within it the grid, list or resource columns): a new period
// or result is handed to it, not built anew.
class CalendarReadonlyView : public QWidget {
public:
    explicit CalendarReadonlyView(PreferenceStore& prefs,
                                  std::function<DateTimeValue()> clock = &DateTimeValue::nowLocal,
                                  QWidget* parent = nullptr);

    // Set by the host at every rebuild of its own.
    void setInputs(CalendarViewInputs inputs);

    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;
    std::function<void(const CalendarViewMeta& view, const DateTimeValue& start,
                       const std::optional<SqlValue>& resourceId)>
        onCreateAt;

    CalendarViewController& controller() { return *m_controller; }
    // What is shown, for tests and renders.
    bool progressShown() const;
    // The failure or not-configured text; empty when neither is shown.
    QString messageText() const;
    CalendarToolbar* toolbar() const { return m_toolbar; }
    QWidget* child() const { return m_child; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the child is made of; a child of the same kind takes new data in
    // place.
    enum class ChildKind { DayList, DayGrid, ResourceDayGrid, WeekGrid, WeekList, Month, Year };

    struct ChildKey {
        const CalendarViewData* data = nullptr;
        CalendarDisplayMode mode = CalendarDisplayMode::Week;
        DateTimeValue anchor;
        bool beforeExpanded = false;
        bool afterExpanded = false;
        bool resourceDay = false;
        bool operator==(const ChildKey&) const = default;
    };

    void rebuild(bool force = false);
    void showMessage(const QString& text);
    ChildKind childKind() const;
    // The events of the result for the child: while a load runs, those of
    // the earlier result that fall in the new load range.
    QList<CalendarEventProjection> shownEvents() const;
    QWidget* makeChild(ChildKind kind);
    void fillChild(ChildKind kind);
    void fillDay(ChildKind kind);
    void fillWeek(ChildKind kind);
    TimeGridFrame* makeTimeGrid(ChildKind kind);
    CalendarViewCallbacks callbacks();

    CalendarViewController* m_controller;
    QStackedLayout* m_pages;
    QWidget* m_progress;
    QLabel* m_message;
    QWidget* m_column;
    CalendarToolbar* m_toolbar;
    QWidget* m_childHolder;
    QWidget* m_child = nullptr;
    ChildKind m_childKind = ChildKind::WeekGrid;
    std::optional<ChildKey> m_childKey;
    // The result the child shows; held so that the last hold of one replaced
    // is let go off the UI thread.
    std::shared_ptr<const CalendarViewData> m_shownData;
};
