#pragma once

#include "application/calendar/calendar_view_periods.h"
#include "application/calendar/calendar_view_reads.h"
#include "data/db/read_ticket.h"
#include "domain/meta/meta_registry.h"
#include "presentation/utils/display_date.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class PreferenceStore;

// What the host gives the calendar screen. A change of the reads object,
// the scope, the entity key or the data counter loads again.
struct CalendarViewInputs {
    std::shared_ptr<CalendarViewReads> reads;
    MetaRegistry registry;
    // The host's data-change counter.
    int dataRefresh = 0;
    // The scope of the remembered choices: the open database's path.
    QString stateScope;
    // The table the host shows; the last chosen view is kept per table.
    QString activeEntityKey;
    // The host's record of the formulas its current load met stopped by
    // their budget, shared with the calendar's reads; none: each load of
    // the calendar keeps its own.
    std::shared_ptr<StoppedFormulas> stoppedFormulas;
};

// The result of one load.
struct CalendarViewData {
    QList<CalendarViewMeta> views;
    std::optional<CalendarViewMeta> view;
    CalendarEventsRead read;
    // The range the events were read over; none without a view.
    std::optional<CalendarTimeRange> range;

    const CalendarViewMeta* viewOrNull() const { return view ? &*view : nullptr; }
};

// The screen's choices.
struct CalendarViewState {
    // Always at 00:00.
    DateTimeValue anchor;
    CalendarDisplayMode mode = CalendarDisplayMode::Week;
    // Set once a load took the mode from a view or the user chose one.
    bool modeSettled = false;
    bool resourceDayEnabled = false;
    bool beforeExpanded = false;
    bool afterExpanded = false;
    std::optional<qint64> selectedViewId;
    // The preference key selectedViewId was last read from.
    std::optional<QString> selectionKey;
};

// The state of the calendar screen: which view, period and display mode it
// shows, the remembered choices in the preference store, and its loads. A
// load reads the views, then the events and resources of the chosen view's
// load range, on the worker read connection; only the latest load is applied,
// with the state its steps chose, and an overtaken one changes nothing. A
// failed load leaves no result and its message; the next input change loads
// again. It never writes records or calendar definitions. UI thread only.
class CalendarViewController : public QObject {
    Q_OBJECT
public:
    explicit CalendarViewController(PreferenceStore& prefs,
                                    std::function<DateTimeValue()> clock = &DateTimeValue::nowLocal,
                                    QObject* parent = nullptr);

    // The first call loads; later ones load when what they carry asks for it.
    void setInputs(CalendarViewInputs inputs);

    const CalendarViewState& state() const { return m_state; }
    // The latest applied result; none before the first or after a failure.
    const std::shared_ptr<const CalendarViewData>& data() const { return m_data; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& failure() const { return m_failure; }
    const MetaRegistry& registry() const { return m_inputs.registry; }
    // The current moment (today, events ahead).
    DateTimeValue now() const { return m_clock(); }

    // The shown view of the latest result, its first weekday and the period
    // of the current mode and anchor.
    const CalendarViewMeta* view() const { return m_data ? m_data->viewOrNull() : nullptr; }
    int firstWeekday() const { return firstWeekdayForView(view()); }
    CalendarPeriod period() const;
    QString rangeLabel(const DisplayDateContext& context) const;
    bool resourcesAvailable() const { return m_data && !m_data->read.resources.isEmpty(); }

    // The operations of the toolbar and the child views.
    void chooseView(std::optional<qint64> viewId);
    void setDisplayMode(CalendarDisplayMode mode);
    void movePeriod(int step);
    void openDay(const DateTimeValue& date);
    void openWeek(const DateTimeValue& date);
    void openMonth(const DateTimeValue& date);
    void selectMonthDay(const DateTimeValue& date);
    void setResourceDayEnabled(bool enabled);
    void setOutsideRangeExpanded(bool before, bool expanded);
    void reload();

    // One load; the operations start it without waiting.
    QCoro::Task<> load();
    // Tickets handed out so far; the next load's is one more.
    quint64 loadGeneration() const { return m_loadGeneration; }

signals:
    void changed();

private:
    void open(const DateTimeValue& anchor, CalendarDisplayMode mode);
    void closeSections();
    QString languageCode() const;

    PreferenceStore& m_prefs;
    std::function<DateTimeValue()> m_clock;
    CalendarViewInputs m_inputs;
    bool m_hasInputs = false;
    CalendarViewState m_state;
    std::shared_ptr<const CalendarViewData> m_data;
    bool m_loading = false;
    std::optional<QString> m_failure;
    ReadSequence m_loads;
    quint64 m_loadGeneration = 0;
};
