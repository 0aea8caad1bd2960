#pragma once

#include "presentation/features/calendar/calendar_child_inputs.h"
#include "presentation/features/calendar/calendar_view_controller.h"

#include <QWidget>

#include <functional>
#include <optional>

class CalendarToolbar;
class QLabel;
class QStackedLayout;

// The calendar screen of the entity browser's calendar mode: the events of
// one calendar view over a day, week, month or year, under a toolbar. A
// progress ring while the first load runs, the failure or not-configured
// text instead of everything when there is one, else the toolbar strip and
// the child view of the mode. It only reads: taps on events and the create
// buttons call the host's callbacks.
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
    QWidget* buildChild();
    QWidget* buildDay(const CalendarViewData& data, const DateTimeValue& start);
    QWidget* buildWeek(const CalendarViewData& data, const DateTimeValue& start);
    CalendarViewCallbacks callbacks();

    CalendarViewController* m_controller;
    QStackedLayout* m_pages;
    QWidget* m_progress;
    QLabel* m_message;
    QWidget* m_column;
    CalendarToolbar* m_toolbar;
    QWidget* m_childHolder;
    QWidget* m_child = nullptr;
    std::optional<ChildKey> m_childKey;
};
