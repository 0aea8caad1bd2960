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

    // The strip, null without all-day events.
    QWidget* strip() const { return m_strip; }
    EventCardList* stripList() const { return m_list; }
    QWidget* child() const { return m_child; }

    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitStrip();

    QWidget* m_strip = nullptr;
    EventCardList* m_list = nullptr;
    QWidget* m_child;
};
