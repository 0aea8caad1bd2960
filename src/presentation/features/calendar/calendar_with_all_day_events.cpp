/*
 * Puts a strip of all-day event cards above a child widget in one column. Both the constructor and
 * later updates go through setAllDayEvents, which builds the strip on first need, refills it and
 * shows or hides it. fitStrip then sets the strip's height from its cards, and runs again on each
 * resize because that height depends on the width.
 */
#include "presentation/features/calendar/calendar_with_all_day_events.h"

#include "presentation/features/calendar/calendar_surface_frame.h"
#include "presentation/features/calendar/event_card_list.h"

#include <QVBoxLayout>

#include <algorithm>

CalendarWithAllDayEvents::CalendarWithAllDayEvents(QList<CalendarEventProjection> allDayEvents,
                                                   const MetaRegistry* registry, QWidget* child,
                                                   const std::function<DateTimeValue()>& clock, QWidget* parent)
    : QWidget(parent), m_child(child) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    child->setParent(this);
    column->addWidget(child, 1);
    setAllDayEvents(std::move(allDayEvents), registry, clock);
}

void CalendarWithAllDayEvents::setAllDayEvents(QList<CalendarEventProjection> allDayEvents,
                                               const MetaRegistry* registry,
                                               const std::function<DateTimeValue()>& clock) {
    // An empty list may return early only while there is no strip; later it must go on, to clear
    // the cards and hide the strip.
    if (allDayEvents.isEmpty() && !m_strip) return;
    if (!m_strip) {
        m_strip = new CalendarSurfaceFrame(CalendarSurfaceFrame::Shape::BottomLine, this);
        auto* inside = new QVBoxLayout(m_strip);
        inside->setContentsMargins(0, 0, 0, 1);
        m_list = new EventCardList(EventCardList::Spacing{12, 8, 12, 8, 6}, m_strip);
        // The callback is looked up at the tap, so the host may set it after construction.
        m_list->onRecordTap = [this](const QString& entityKey, const SqlValue& recordId) {
            if (onRecordTap) onRecordTap(entityKey, recordId);
        };
        inside->addWidget(m_list);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_strip);
    }
    m_list->setClock(clock);
    m_list->setEvents(std::move(allDayEvents), registry);
    m_strip->setVisible(m_list->count() > 0);
    fitStrip();
}

QWidget* CalendarWithAllDayEvents::strip() const { return m_strip && !m_strip->isHidden() ? m_strip : nullptr; }
EventCardList* CalendarWithAllDayEvents::stripList() const { return strip() ? m_list : nullptr; }

void CalendarWithAllDayEvents::fitStrip() {
    if (!strip()) return;
    // The strip holds its list and the border line below it.
    const int list = std::min(kMaxStripHeight - 1, m_list->contentHeight(width()));
    // Cards needing 60 px give a list of 60 and a strip of 61; cards needing 200 give 153 and 154.
    m_list->setFixedHeight(list);
    if (m_strip->height() == list + 1) return;
    m_strip->setFixedHeight(list + 1);
    // Placed again now, not at the next pass of the event loop: the grid
    // below takes the room at once.
    layout()->activate();
}

void CalendarWithAllDayEvents::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitStrip();
}
