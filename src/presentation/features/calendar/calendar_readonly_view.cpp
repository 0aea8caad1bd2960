/*
 * Shows the calendar screen: a busy page, a message page, or a toolbar over one child view for the
 * day, week, month or year. User actions go to the controller, and its changed signal leads back
 * to rebuild(), which picks the page and compares a key to decide whether the child needs new
 * data. childKind() chooses the view, makeChild() builds it and fillChild() loads it; the last two
 * must agree on the widget type of each kind. m_shownData holds the result on display until a
 * newer one replaces it.
 */
#include "presentation/features/calendar/calendar_readonly_view.h"

#include "core/utils/elided_quote.h"
#include "core/utils/local_zone_hold.h"
#include "domain/meta/calendar_layout_settings.h"
#include "presentation/features/calendar/calendar_surface_frame.h"
#include "presentation/features/calendar/calendar_toolbar.h"
#include "presentation/features/calendar/calendar_view_texts.h"
#include "presentation/features/calendar/calendar_with_all_day_events.h"
#include "presentation/features/calendar/month_grid.h"
#include "presentation/features/calendar/standalone_event_list.h"
#include "presentation/features/calendar/week_list.h"
#include "presentation/features/calendar/year_overview.h"
#include "presentation/widgets/busy_ring.h"
#include "presentation/widgets/calendar/day_time_grid.h"
#include "presentation/widgets/calendar/resource_day_grid.h"
#include "presentation/widgets/calendar/week_time_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <utility>

namespace {

QList<CalendarEventProjection> eventsWhere(const QList<CalendarEventProjection>& events,
                                           const std::function<bool(const CalendarEventProjection&)>& keep) {
    QList<CalendarEventProjection> kept;
    for (const CalendarEventProjection& event : events)
        if (keep(event)) kept.append(event);
    return kept;
}

bool isAllDayEvent(const CalendarEventProjection& event) { return event.allDay; }
bool isTimedEvent(const CalendarEventProjection& event) { return !event.allDay; }
// Narrower than isAllDayEvent: sourceAllDay must be set too. The choice between list and time grid
// rests on this test, while the strip around a grid takes the wider one.
bool isWholeDaySourceEvent(const CalendarEventProjection& event) { return event.allDay && event.sourceAllDay; }

std::optional<CalendarViewMeta> viewOfData(const CalendarViewData& data) { return data.view; }

// Lets go of a result no longer shown. Freeing a year's events (100k of
// them) takes the UI thread several milliseconds, so when this is the last
// hold the pool's thread frees it; the result is never written again.
void releaseCalendarDataOffThread(std::shared_ptr<const CalendarViewData> data) {
    // The parameter is a hold of its own, so a count of 1 means this is the last. With other
    // holders left, dropping it here frees nothing and costs no time.
    if (!data || data.use_count() > 1) return;
    QThreadPool::globalInstance()->start([data = std::move(data)]() mutable { data.reset(); });
}

}  // namespace

CalendarReadonlyView::CalendarReadonlyView(PreferenceStore& prefs, std::function<DateTimeValue()> clock,
                                           QWidget* parent)
    : QWidget(parent), m_controller(new CalendarViewController(prefs, std::move(clock), this)) {
    m_pages = new QStackedLayout(this);

    m_progress = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progress);
    auto* ring = new BusyRing(m_progress);
    progressLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_pages->addWidget(m_progress);

    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMargin(24);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_message);

    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new CalendarSurfaceFrame(CalendarSurfaceFrame::Shape::BottomLine, m_column);
    strip->setMinimumHeight(CalendarToolbar::kCompactHeight);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 0, 8, 1);
    m_toolbar = new CalendarToolbar(strip);
    stripLayout->addWidget(m_toolbar);
    column->addWidget(strip);
    m_childHolder = new QWidget(m_column);
    auto* holderLayout = new QVBoxLayout(m_childHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_childHolder, 1);
    m_pages->addWidget(m_column);

    // The toolbar handlers capture the controller, a child of this view, and never touch the shown
    // child directly; the display follows when the controller emits changed.
    CalendarViewController* controller = m_controller;
    m_toolbar->onViewChanged = [controller](qint64 id) { controller->chooseView(id); };
    m_toolbar->onPrevious = [controller] { controller->movePeriod(-1); };
    m_toolbar->onNext = [controller] { controller->movePeriod(1); };
    m_toolbar->onModeChanged = [controller](CalendarDisplayMode mode) { controller->setDisplayMode(mode); };
    m_toolbar->onResourceDayChanged = [controller](bool on) { controller->setResourceDayEnabled(on); };
    m_toolbar->onRefresh = [controller] { controller->reload(); };
    connect(m_controller, &CalendarViewController::changed, this, [this] { rebuild(); });
    rebuild();
}

void CalendarReadonlyView::setInputs(CalendarViewInputs inputs) { m_controller->setInputs(std::move(inputs)); }

bool CalendarReadonlyView::progressShown() const { return m_pages->currentWidget() == m_progress; }

QString CalendarReadonlyView::messageText() const {
    return m_pages->currentWidget() == m_message ? m_message->text() : QString();
}

void CalendarReadonlyView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The child key covers neither language nor palette, so without force the old child would stay
    // in place after such a change.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) rebuild(true);
}

void CalendarReadonlyView::showMessage(const QString& text) {
    // A failure may quote what the file holds: the label word-wraps, so its
    // text is bounded.
    m_message->setText(ElidedQuote::message(text));
    m_pages->setCurrentWidget(m_message);
}

CalendarViewCallbacks CalendarReadonlyView::callbacks() {
    CalendarViewController* controller = m_controller;
    CalendarViewCallbacks calls;
    // Reads the host's handler at the time of the tap, so the host may set or replace it after the
    // child was built.
    calls.onRecordTap = [this](const QString& entityKey, const SqlValue& recordId) {
        if (onRecordTap) onRecordTap(entityKey, recordId);
    };
    calls.onCreateAt = [this](const CalendarViewMeta* view, const DateTimeValue& start,
                              const std::optional<SqlValue>& resourceId) {
        // The host's handler gets the view dereferenced, so a call without a view is dropped.
        if (view && onCreateAt) onCreateAt(*view, start, resourceId);
    };
    calls.onOpenDay = [controller](const DateTimeValue& date) { controller->openDay(date); };
    calls.onOpenWeek = [controller](const DateTimeValue& date) { controller->openWeek(date); };
    calls.onOpenMonth = [controller](const DateTimeValue& date) { controller->openMonth(date); };
    calls.onSelectMonthDay = [controller](const DateTimeValue& date) { controller->selectMonthDay(date); };
    calls.onMovePeriod = [controller](int step) { controller->movePeriod(step); };
    return calls;
}

void CalendarReadonlyView::rebuild(bool force) {
    // Every date below is turned with one reading of the local zone.
    const LocalZoneHold zoneHold;
    const CalendarViewController& c = *m_controller;
    const std::shared_ptr<const CalendarViewData>& data = c.data();
    // A failure wins over an older result. The early returns leave the child and its key alone, so
    // it can be shown again unchanged if the same state comes back.
    if (c.failure()) {
        showMessage(CalendarViewTexts::failedToLoad(*c.failure()));
        return;
    }
    if (!data) {
        m_pages->setCurrentWidget(m_progress);
        return;
    }
    if (data->views.isEmpty()) {
        showMessage(CalendarViewTexts::notConfigured());
        return;
    }
    const CalendarViewState& state = c.state();
    CalendarToolbarInputs toolbar;
    toolbar.views = data->views;
    toolbar.selectedViewId = state.selectedViewId;
    toolbar.mode = state.mode;
    toolbar.resourcesAvailable = c.resourcesAvailable();
    // The switch shows as on only while resources are available, though the user's choice stays in
    // the state.
    toolbar.resourceDayOn = state.resourceDayEnabled && c.resourcesAvailable();
    toolbar.rangeLabel = c.rangeLabel(DisplayDateContext::current());
    m_toolbar->setInputs(std::move(toolbar));

    // Compares the result by address. m_shownData keeps that object alive, so a new result can't
    // turn up at the old address and be taken for it.
    const ChildKey key{data.get(),           state.mode,          state.anchor,
                       state.beforeExpanded, state.afterExpanded, state.resourceDayEnabled};
    // An unchanged key skips the refill and leaves the child as it is, with just the toolbar
    // refreshed.
    if (force || !m_childKey || *m_childKey != key) {
        const ChildKind kind = childKind();
        // A child of the same kind is refilled in place, as when the user moves from one month to
        // the next; a new widget is made for another kind or a forced rebuild.
        if (force || !m_child || kind != m_childKind) {
            if (m_child) {
                // Deleted later: the rebuild may come from a click inside it.
                m_child->hide();
                m_child->deleteLater();
            }
            // m_child must point to the new widget before fillChild() runs, since that casts and
            // fills m_child.
            m_child = makeChild(kind);
            m_childKind = kind;
            m_childHolder->layout()->addWidget(m_child);
            // A new week list takes its first week when it is made.
            if (kind != ChildKind::WeekList) fillChild(kind);
        } else {
            fillChild(kind);
        }
        m_childKey = key;
        // Swapped after the child has its new data; the former result goes to the pool if nothing
        // else holds it.
        releaseCalendarDataOffThread(std::exchange(m_shownData, data));
    }
    m_pages->setCurrentWidget(m_column);
}

// Needs a result, since c.data() is dereferenced; rebuild() ensures this before it picks or fills
// a child.
QList<CalendarEventProjection> CalendarReadonlyView::shownEvents() const {
    const CalendarViewController& c = *m_controller;
    const CalendarViewData& data = *c.data();
    // While a load runs the earlier result stands for the new period: only
    // its events within the new load range can show there.
    if (!c.loading() || !data.range) return data.read.events;
    const CalendarTimeRange load = c.period().load;
    const CalendarTimeRange& read = *data.range;
    if (read == load) return data.read.events;
    // Ranges that merely touch share nothing: a result that ends on Monday 00:00 gives no events
    // for a load that starts then. Returning here also spares the walk through a long list.
    if (read.end.microsecondsSinceEpoch() <= load.start.microsecondsSinceEpoch() ||
        read.start.microsecondsSinceEpoch() >= load.end.microsecondsSinceEpoch())
        return {};
    return eventsForRange(data.read.events, load.start, load.end);
}

CalendarReadonlyView::ChildKind CalendarReadonlyView::childKind() const {
    const CalendarViewController& c = *m_controller;
    const CalendarViewData& data = *c.data();
    const CalendarViewState& state = c.state();
    const DateTimeValue start = c.period().period.start;
    switch (state.mode) {
    case CalendarDisplayMode::Day: {
        const QList<CalendarEventProjection> events = shownEvents();
        // The plain list needs two things: no timed event among those shown and at least one
        // whole-day event on this day. A day with just a holiday gets the list, a holiday plus a
        // meeting gets a grid, and so does an empty day.
        if (eventsWhere(events, isTimedEvent).isEmpty() &&
            !eventsForDay(eventsWhere(events, isWholeDaySourceEvent), start).isEmpty())
            return ChildKind::DayList;
        // The resource grid needs the option on and at least one resource; otherwise the day grid
        // is used.
        return state.resourceDayEnabled && !data.read.resources.isEmpty() ? ChildKind::ResourceDayGrid
                                                                           : ChildKind::DayGrid;
    }
    case CalendarDisplayMode::Week: {
        const QList<CalendarEventProjection> events = shownEvents();
        // The same test over seven days. It overrides the layout setting, so a week of whole days
        // alone is a list even with time columns chosen.
        const bool onlyWholeDays =
            eventsWhere(events, isTimedEvent).isEmpty() &&
            !eventsForRange(eventsWhere(events, isWholeDaySourceEvent), start, addCalendarDays(start, 7)).isEmpty();
        const CalendarWeekLayout layout =
            CalendarLayoutSettings::fromJsonString(data.view ? data.view->settingsJson : std::nullopt).weekLayout;
        return !onlyWholeDays && layout == CalendarWeekLayout::TimeColumns ? ChildKind::WeekGrid
                                                                             : ChildKind::WeekList;
    }
    case CalendarDisplayMode::Month: return ChildKind::Month;
    case CalendarDisplayMode::Year: break;
    }
    return ChildKind::Year;
}

// Builds a child with its callbacks but mostly without events; rebuild() calls fillChild() right
// after, except for the week list, which takes its events in the constructor.
QWidget* CalendarReadonlyView::makeChild(ChildKind kind) {
    const CalendarViewController& c = *m_controller;
    const CalendarViewCallbacks calls = callbacks();
    const DateTimeValue start = c.period().period.start;
    switch (kind) {
    case ChildKind::DayList: {
        auto* list = new StandaloneEventList(m_childHolder);
        list->onRecordTap = calls.onRecordTap;
        return list;
    }
    case ChildKind::DayGrid:
    case ChildKind::ResourceDayGrid:
    case ChildKind::WeekGrid: {
        // The strip wraps the grid, which the fill methods fetch again through child(). Its clock
        // returns the one time captured here until a fill passes a new one.
        auto* strip =
            new CalendarWithAllDayEvents({}, &c.registry(), makeTimeGrid(kind), [now = c.now()] { return now; },
                                         m_childHolder);
        strip->onRecordTap = calls.onRecordTap;
        return strip;
    }
    case ChildKind::WeekList:
        return new WeekList(start, shownEvents(), c.data()->viewOrNull(), &c.registry(), calls, c.now(),
                            m_childHolder);
    case ChildKind::Month:
        return new MonthGrid(start, c.state().anchor, nullptr, c.firstWeekday(), calls, c.now(), m_childHolder);
    case ChildKind::Year: break;
    }
    return new YearOverview(start.year(), nullptr, calls, c.now(), m_childHolder);
}

// Returns a grid without a parent, which makeChild() hands to the strip. The shared callbacks are
// set through the base type, while onOpenDay, used for the week alone, is set before the specific
// type is lost.
TimeGridFrame* CalendarReadonlyView::makeTimeGrid(ChildKind kind) {
    CalendarViewController* controller = m_controller;
    const CalendarViewCallbacks calls = callbacks();
    TimeGridFrame* grid = nullptr;
    if (kind == ChildKind::WeekGrid) {
        auto* week = new WeekTimeGrid;
        week->onOpenDay = calls.onOpenDay;
        grid = week;
    } else if (kind == ChildKind::ResourceDayGrid) {
        grid = new ResourceDayGrid;
    } else {
        grid = new DayTimeGrid;
    }
    // The first argument tells the sides apart: true for the part before the range, false for the
    // part after.
    grid->onToggleBefore = [controller](bool expanded) { controller->setOutsideRangeExpanded(true, expanded); };
    grid->onToggleAfter = [controller](bool expanded) { controller->setOutsideRangeExpanded(false, expanded); };
    grid->onRecordTap = calls.onRecordTap;
    grid->onCreateAt = calls.onCreateAt;
    return grid;
}

// The static casts here and in the two fill methods check nothing: kind must be the one m_child
// was made for, which rebuild() ensures.
void CalendarReadonlyView::fillChild(ChildKind kind) {
    const CalendarViewController& c = *m_controller;
    const DateTimeValue start = c.period().period.start;
    switch (kind) {
    case ChildKind::DayList:
    case ChildKind::DayGrid:
    case ChildKind::ResourceDayGrid: fillDay(kind); return;
    case ChildKind::WeekGrid:
    case ChildKind::WeekList: fillWeek(kind); return;
    case ChildKind::Month:
        static_cast<MonthGrid*>(m_child)->setData(start, c.state().anchor, c.data(), c.firstWeekday(), c.now());
        return;
    case ChildKind::Year: break;
    }
    static_cast<YearOverview*>(m_child)->setData(start.year(), c.data(), c.now());
}

void CalendarReadonlyView::fillDay(ChildKind kind) {
    const CalendarViewController& c = *m_controller;
    const CalendarViewData& data = *c.data();
    const CalendarViewState& state = c.state();
    const DateTimeValue start = c.period().period.start;
    const QList<CalendarEventProjection> events = shownEvents();
    // A clock frozen at one reading, so the grid and the strip agree on the current time.
    const std::function<DateTimeValue()> clock = [now = c.now()] { return now; };
    if (kind == ChildKind::DayList) {
        auto* list = static_cast<StandaloneEventList*>(m_child);
        list->setClock(clock);
        // Uses the same filter as childKind(), so a day that chose the list has at least one event
        // to show.
        list->setEvents(eventsForDay(eventsWhere(events, isWholeDaySourceEvent), start), &c.registry());
        return;
    }
    auto* strip = static_cast<CalendarWithAllDayEvents*>(m_child);
    // Timed events go to the grid uncut, while the all-day ones below are narrowed to this day.
    const QList<CalendarEventProjection> timed = eventsWhere(events, isTimedEvent);
    if (kind == ChildKind::ResourceDayGrid) {
        auto* grid = static_cast<ResourceDayGrid*>(strip->child());
        grid->setClock(clock);
        grid->setData(start, timed, viewOfData(data), data.read.resources, state.beforeExpanded, state.afterExpanded);
    } else {
        auto* grid = static_cast<DayTimeGrid*>(strip->child());
        grid->setClock(clock);
        grid->setData(start, timed, viewOfData(data), state.beforeExpanded, state.afterExpanded);
    }
    strip->setAllDayEvents(eventsForDay(eventsWhere(events, isAllDayEvent), start), &c.registry(), clock);
}

void CalendarReadonlyView::fillWeek(ChildKind kind) {
    const CalendarViewController& c = *m_controller;
    const CalendarViewData& data = *c.data();
    const CalendarViewState& state = c.state();
    const DateTimeValue start = c.period().period.start;
    // Seven calendar days on: a week that starts on Monday the 3rd ends at Monday the 10th.
    const DateTimeValue end = addCalendarDays(start, 7);
    const QList<CalendarEventProjection> events = shownEvents();
    if (kind == ChildKind::WeekGrid) {
        const std::function<DateTimeValue()> clock = [now = c.now()] { return now; };
        auto* strip = static_cast<CalendarWithAllDayEvents*>(m_child);
        auto* grid = static_cast<WeekTimeGrid*>(strip->child());
        grid->setClock(clock);
        grid->setData(start, eventsWhere(events, isTimedEvent), viewOfData(data), state.beforeExpanded,
                      state.afterExpanded);
        strip->setAllDayEvents(eventsForRange(eventsWhere(events, isAllDayEvent), start, end), &c.registry(), clock);
        return;
    }
    // Every event; in a week of whole days alone these are the all-day ones.
    static_cast<WeekList*>(m_child)->setData(start, events, data.viewOrNull(), &c.registry(), c.now());
}
