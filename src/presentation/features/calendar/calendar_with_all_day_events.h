#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "domain/meta/meta_registry.h"

#include <QWidget>

#include <functional>

class EventCardList;

// A time grid under a strip of the shown day's or week's all-day events as
// full cards: the strip is as high as its cards need, at most 154 px, and
// scrolls beyond. Without all-day events the grid stands alone.
class CalendarWithAllDayEvents : public QWidget {
public:
    static constexpr int kMaxStripHeight = 154;

    CalendarWithAllDayEvents(QList<CalendarEventProjection> allDayEvents, const MetaRegistry* registry, QWidget* child,
                             const std::function<DateTimeValue()>& clock, QWidget* parent = nullptr);

    // Shows other all-day events over the same grid; `registry` must outlive
    // the next call.
    void setAllDayEvents(QList<CalendarEventProjection> allDayEvents, const MetaRegistry* registry,
                         const std::function<DateTimeValue()>& clock);

    // The strip, null without all-day events.
    QWidget* strip() const;
    EventCardList* stripList() const;
    QWidget* child() const { return m_child; }

    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitStrip();

    // Made with the first all-day events, then shown or hidden.
    QWidget* m_strip = nullptr;
    EventCardList* m_list = nullptr;
    QWidget* m_child;
};
