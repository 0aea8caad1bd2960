/*
 * Keeps the calendar's state (view, mode, anchor, expanded sections) and loads the events that
 * belong to it. Methods that need other events change the state and start load(), a coroutine that
 * emits changed() when it starts and again when it ends; those that only alter the display emit
 * changed() alone. Each load takes a ticket, and one that is no longer current leaves without
 * writing anything. The chosen view and the resource-day switch are also kept in the preferences.
 */
#include "presentation/features/calendar/calendar_view_controller.h"

#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QLocale>
#include <QPointer>

CalendarViewController::CalendarViewController(PreferenceStore& prefs, std::function<DateTimeValue()> clock,
                                               QObject* parent)
    : QObject(parent), m_prefs(prefs), m_clock(std::move(clock)) {
    m_state.anchor = startOfCalendarDate(m_clock());
}

void CalendarViewController::setInputs(CalendarViewInputs inputs) {
    // The host sets inputs at each of its rebuilds, so only a change of these four starts a load.
    // The others, such as the registry and the stopped formulas, are stored and used by the next
    // load. The comparison must come before the move.
    const bool loads = !m_hasInputs || inputs.reads != m_inputs.reads || inputs.dataRefresh != m_inputs.dataRefresh ||
                       inputs.stateScope != m_inputs.stateScope || inputs.activeEntityKey != m_inputs.activeEntityKey;
    m_inputs = std::move(inputs);
    m_hasInputs = true;
    if (loads) reload();
}

CalendarPeriod CalendarViewController::period() const {
    return calendarPeriodFor(m_state.mode, m_state.anchor, view(), firstWeekday());
}

QString CalendarViewController::rangeLabel(const DisplayDateContext& context) const {
    const CalendarTimeRange shown = period().period;
    switch (m_state.mode) {
    case CalendarDisplayMode::Day: return operationalDayLabel(context, shown.start, shown.end);
    case CalendarDisplayMode::Week:
        // The last day is the start plus 6: a week that starts on the 3rd is labelled up to the
        // 9th.
        return formatDateForDisplay(context, shown.start) + QStringLiteral(" - ") +
               formatDateForDisplay(context, addCalendarDays(shown.start, 6));
    case CalendarDisplayMode::Month: return monthYearLabel(shown.start.year(), shown.start.month());
    case CalendarDisplayMode::Year: break;
    }
    return QString::number(shown.start.year());
}

QString CalendarViewController::languageCode() const {
    // Any language other than Russian is read as English.
    return QLocale().language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

void CalendarViewController::closeSections() {
    m_state.beforeExpanded = false;
    m_state.afterExpanded = false;
}

void CalendarViewController::reload() { load(); }

void CalendarViewController::chooseView(std::optional<qint64> viewId) {
    if (!viewId) return;
    m_state.selectedViewId = viewId;
    closeSections();
    reload();
    // The load works from the id in memory; the choice is remembered for the
    // next time the key is read.
    const QString key =
        m_state.selectionKey.value_or(calendarLastViewKey(m_inputs.stateScope, m_inputs.activeEntityKey));
    m_prefs.setInt(key, *viewId);
}

void CalendarViewController::setDisplayMode(CalendarDisplayMode mode) {
    m_state.mode = mode;
    // Stops a later load from replacing the user's mode with the view's default.
    m_state.modeSettled = true;
    closeSections();
    reload();
}

void CalendarViewController::movePeriod(int step) {
    m_state.anchor = movedAnchor(m_state.mode, m_state.anchor, step);
    closeSections();
    reload();
}

// The openDay(), openWeek() and openMonth() methods end here, so anchor and mode change together
// and cause one load, not two.
void CalendarViewController::open(const DateTimeValue& anchor, CalendarDisplayMode mode) {
    m_state.anchor = anchor;
    m_state.mode = mode;
    m_state.modeSettled = true;
    closeSections();
    reload();
}

void CalendarViewController::openDay(const DateTimeValue& date) {
    open(startOfCalendarDate(date), CalendarDisplayMode::Day);
}

void CalendarViewController::openWeek(const DateTimeValue& date) {
    open(startOfCalendarDate(date), CalendarDisplayMode::Week);
}

void CalendarViewController::openMonth(const DateTimeValue& date) {
    open(startOfMonth(date), CalendarDisplayMode::Month);
}

// Loads nothing. A load under way does not undo the selection, since it takes the anchor from
// m_state when it ends.
void CalendarViewController::selectMonthDay(const DateTimeValue& date) {
    m_state.anchor = startOfCalendarDate(date);
    emit changed();
}

void CalendarViewController::setResourceDayEnabled(bool enabled) {
    // The switch is remembered per view, so without a selected view there is no key to store it
    // under.
    if (!m_state.selectedViewId) return;
    m_state.resourceDayEnabled = enabled;
    closeSections();
    m_prefs.setBool(calendarResourceDayKey(m_inputs.stateScope, *m_state.selectedViewId), enabled);
    emit changed();
}

void CalendarViewController::setOutsideRangeExpanded(bool before, bool expanded) {
    (before ? m_state.beforeExpanded : m_state.afterExpanded) = expanded;
    emit changed();
}

QCoro::Task<> CalendarViewController::load() {
    // The controller can be destroyed while the coroutine is suspended, so self is tested after
    // each await before any member is touched.
    QPointer<CalendarViewController> self(this);
    const ReadTicket ticket = m_loads.next();
    m_loadGeneration = ticket.generation;
    m_loading = true;
    // Only the failure is cleared here; m_data keeps the earlier result, so there is something to
    // show until this load ends.
    m_failure.reset();
    emit changed();

    // The steps work on a copy of the state; the latest load alone writes it
    // back, when it ends (also on failure, with what it reached).
    CalendarViewState next = m_state;
    const std::shared_ptr<CalendarViewReads> reads = m_inputs.reads;
    // A copy of its own, so inputs set during the read do not change the registry under it.
    const auto registry = std::make_shared<const MetaRegistry>(m_inputs.registry);
    const QString scope = m_inputs.stateScope;
    auto data = std::make_shared<CalendarViewData>();
    std::optional<QString> failure;
    try {
        // Thrown inside the try, so a missing store ends as a failure text like any other error.
        if (!reads) throw StateError(QStringLiteral("The database has no calendar store."));
        const std::optional<QString> language = languageCode();
        const QString key = calendarLastViewKey(scope, m_inputs.activeEntityKey);
        // The preferences are asked only when scope or entity gives another key; otherwise the
        // choice in memory stands.
        if (next.selectionKey != key) {
            next.selectedViewId = m_prefs.getInt(key);
            next.selectionKey = key;
        }
        reads->ensureSchema();
        QCoro::Task<QList<CalendarViewMeta>> viewsRead = reads->views(ticket);
        data->views = co_await std::move(viewsRead);
        // A superseded load just leaves: the newer one has already set m_loading and will emit
        // changed() itself.
        if (!self || !ticket.isCurrent()) co_return;

        const std::optional<qint64> chosen = resolveSelectedViewId(data->views, next.selectedViewId);
        // The remembered id can differ from the one resolved against the views just read. The
        // preference then follows the result, or is removed when there is none.
        if (chosen != next.selectedViewId) {
            if (chosen)
                m_prefs.setInt(key, *chosen);
            else
                m_prefs.remove(key);
        }
        next.selectedViewId = chosen;
        for (const CalendarViewMeta& view : data->views)
            if (chosen && view.id == *chosen) data->view = view;
        // The view's default mode counts only until a mode is settled, by a load or by the user.
        if (data->view && !next.modeSettled) {
            next.mode = displayModeFor(data->view->defaultMode);
            next.modeSettled = true;
        }
        next.resourceDayEnabled =
            data->view && m_prefs.getBool(calendarResourceDayKey(scope, data->view->id)).value_or(false);
        next.beforeExpanded = next.afterExpanded = false;

        if (data->view) {
            const CalendarViewMeta* view = data->viewOrNull();
            // Worked out from next, not with period(), because m_state does not have the new view
            // and mode yet.
            const CalendarPeriod shown = calendarPeriodFor(next.mode, next.anchor, view, firstWeekdayForView(view));
            CalendarViewReads::EventsRequest request;
            request.registry = registry;
            request.languageCode = language;
            request.range = CalendarRange{shown.load.start, shown.load.end};
            data->range = shown.load;
            request.view = *data->view;
            // The year mode asks for no texts to be built.
            request.buildTexts = next.mode != CalendarDisplayMode::Year;
            request.stoppedFormulas = m_inputs.stoppedFormulas;
            QCoro::Task<CalendarEventsRead> eventsRead = reads->events(std::move(request), ticket);
            data->read = co_await std::move(eventsRead);
            if (!self || !ticket.isCurrent()) co_return;
        }
    } catch (...) {
        // An error of a superseded load is dropped too, so it cannot cover the newer load's
        // result.
        if (!self || !ticket.isCurrent()) co_return;
        failure = errorText(std::current_exception());
    }

    // The anchor stays as it is now: selecting a month day loads nothing.
    next.anchor = m_state.anchor;
    m_state = next;
    m_loading = false;
    m_failure = failure;
    // After a failure the earlier events go as well, so data and failure are not held together.
    if (failure)
        m_data.reset();
    else
        m_data = std::move(data);
    emit changed();
}
