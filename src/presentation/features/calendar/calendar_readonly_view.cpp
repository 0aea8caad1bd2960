#include "presentation/features/calendar/calendar_readonly_view.h"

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
#include <QVBoxLayout>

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
bool isWholeDaySourceEvent(const CalendarEventProjection& event) { return event.allDay && event.sourceAllDay; }

std::optional<CalendarViewMeta> viewOfData(const CalendarViewData& data) { return data.view; }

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
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) rebuild(true);
}

void CalendarReadonlyView::showMessage(const QString& text) {
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
}

CalendarViewCallbacks CalendarReadonlyView::callbacks() {
    CalendarViewController* controller = m_controller;
    CalendarViewCallbacks calls;
    calls.onRecordTap = [this](const QString& entityKey, const SqlValue& recordId) {
        if (onRecordTap) onRecordTap(entityKey, recordId);
    };
    calls.onCreateAt = [this](const CalendarViewMeta* view, const DateTimeValue& start,
                              const std::optional<SqlValue>& resourceId) {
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
    const CalendarViewController& c = *m_controller;
    const std::shared_ptr<const CalendarViewData>& data = c.data();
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
    toolbar.resourceDayOn = state.resourceDayEnabled && c.resourcesAvailable();
    toolbar.rangeLabel = c.rangeLabel(DisplayDateContext::current());
    m_toolbar->setInputs(std::move(toolbar));

    const ChildKey key{data.get(),           state.mode,          state.anchor,
                       state.beforeExpanded, state.afterExpanded, state.resourceDayEnabled};
    if (force || !m_childKey || *m_childKey != key) {
        if (m_child) {
            // Deleted later: the rebuild may come from a click inside it.
            m_child->hide();
            m_child->deleteLater();
        }
        m_child = buildChild();
        m_childHolder->layout()->addWidget(m_child);
        m_childKey = key;
    }
    m_pages->setCurrentWidget(m_column);
}

QWidget* CalendarReadonlyView::buildChild() {
    const CalendarViewController& c = *m_controller;
    const CalendarViewData& data = *c.data();
    const CalendarViewState& state = c.state();
    const DateTimeValue start = c.period().period.start;
    switch (state.mode) {
    case CalendarDisplayMode::Day: return buildDay(data, start);
    case CalendarDisplayMode::Week: return buildWeek(data, start);
    case CalendarDisplayMode::Month:
        return new MonthGrid(start, state.anchor, c.data(), c.firstWeekday(), callbacks(), c.now(), m_childHolder);
    case CalendarDisplayMode::Year: break;
    }
    return new YearOverview(start.year(), c.data(), callbacks(), c.now(), m_childHolder);
}

QWidget* CalendarReadonlyView::buildDay(const CalendarViewData& data, const DateTimeValue& start) {
    const CalendarViewController& c = *m_controller;
    const CalendarViewState& state = c.state();
    const QList<CalendarEventProjection>& events = data.read.events;
    const QList<CalendarEventProjection> timed = eventsWhere(events, isTimedEvent);
    const QList<CalendarEventProjection> wholeDays = eventsForDay(eventsWhere(events, isWholeDaySourceEvent), start);
    const CalendarViewCallbacks calls = callbacks();
    if (timed.isEmpty() && !wholeDays.isEmpty()) {
        auto* list = new StandaloneEventList(m_childHolder);
        list->setClock([now = c.now()] { return now; });
        list->onRecordTap = calls.onRecordTap;
        list->setEvents(wholeDays, &c.registry());
        return list;
    }
    CalendarViewController* controller = m_controller;
    TimeGridFrame* grid = nullptr;
    if (state.resourceDayEnabled && !data.read.resources.isEmpty()) {
        auto* resourceGrid = new ResourceDayGrid;
        resourceGrid->setData(start, timed, viewOfData(data), data.read.resources, state.beforeExpanded,
                              state.afterExpanded);
        grid = resourceGrid;
    } else {
        auto* dayGrid = new DayTimeGrid;
        dayGrid->setData(start, timed, viewOfData(data), state.beforeExpanded, state.afterExpanded);
        grid = dayGrid;
    }
    grid->setClock([now = c.now()] { return now; });
    grid->onToggleBefore = [controller](bool expanded) { controller->setOutsideRangeExpanded(true, expanded); };
    grid->onToggleAfter = [controller](bool expanded) { controller->setOutsideRangeExpanded(false, expanded); };
    grid->onRecordTap = calls.onRecordTap;
    grid->onCreateAt = calls.onCreateAt;
    auto* strip = new CalendarWithAllDayEvents(
        eventsForDay(eventsWhere(events, isAllDayEvent), start), &c.registry(), grid, [now = c.now()] { return now; },
        m_childHolder);
    strip->onRecordTap = calls.onRecordTap;
    return strip;
}

QWidget* CalendarReadonlyView::buildWeek(const CalendarViewData& data, const DateTimeValue& start) {
    const CalendarViewController& c = *m_controller;
    const CalendarViewState& state = c.state();
    const QList<CalendarEventProjection>& events = data.read.events;
    const QList<CalendarEventProjection> timed = eventsWhere(events, isTimedEvent);
    const DateTimeValue end = addCalendarDays(start, 7);
    const CalendarViewCallbacks calls = callbacks();
    const QList<CalendarEventProjection> allDay = eventsWhere(events, isAllDayEvent);
    const bool onlyWholeDays =
        timed.isEmpty() && !eventsForRange(eventsWhere(events, isWholeDaySourceEvent), start, end).isEmpty();
    const CalendarWeekLayout layout =
        CalendarLayoutSettings::fromJsonString(data.view ? data.view->settingsJson : std::nullopt).weekLayout;
    if (!onlyWholeDays && layout == CalendarWeekLayout::TimeColumns) {
        CalendarViewController* controller = m_controller;
        auto* grid = new WeekTimeGrid;
        grid->setData(start, timed, viewOfData(data), state.beforeExpanded, state.afterExpanded);
        grid->setClock([now = c.now()] { return now; });
        grid->onToggleBefore = [controller](bool expanded) { controller->setOutsideRangeExpanded(true, expanded); };
        grid->onToggleAfter = [controller](bool expanded) { controller->setOutsideRangeExpanded(false, expanded); };
        grid->onRecordTap = calls.onRecordTap;
        grid->onCreateAt = calls.onCreateAt;
        grid->onOpenDay = calls.onOpenDay;
        auto* strip = new CalendarWithAllDayEvents(
            eventsForRange(allDay, start, end), &c.registry(), grid, [now = c.now()] { return now; }, m_childHolder);
        strip->onRecordTap = calls.onRecordTap;
        return strip;
    }
    return new WeekList(start, onlyWholeDays ? allDay : events, data.viewOrNull(), &c.registry(), calls, c.now(),
                        m_childHolder);
}
