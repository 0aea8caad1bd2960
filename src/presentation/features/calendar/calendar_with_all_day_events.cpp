#include "presentation/features/calendar/calendar_with_all_day_events.h"

#include "presentation/features/calendar/event_card_list.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The strip's ground: cell fill with a 1 px border line along its bottom.
class AllDayStripFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
        QPainter painter(this);
        painter.fillRect(rect(), colors.cellFill);
        painter.setPen(QPen(colors.border, 1));
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
};

}  // namespace

CalendarWithAllDayEvents::CalendarWithAllDayEvents(QList<CalendarEventProjection> allDayEvents,
                                                   const MetaRegistry* registry, QWidget* child,
                                                   const std::function<DateTimeValue()>& clock, QWidget* parent)
    : QWidget(parent), m_child(child) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!allDayEvents.isEmpty()) {
        m_strip = new AllDayStripFrame(this);
        auto* inside = new QVBoxLayout(m_strip);
        inside->setContentsMargins(0, 0, 0, 1);
        m_list = new EventCardList(EventCardList::Spacing{12, 8, 12, 8, 6}, m_strip);
        m_list->setClock(clock);
        m_list->onRecordTap = [this](const QString& entityKey, const SqlValue& recordId) {
            if (onRecordTap) onRecordTap(entityKey, recordId);
        };
        m_list->setEvents(std::move(allDayEvents), registry);
        inside->addWidget(m_list);
        column->addWidget(m_strip);
    }
    child->setParent(this);
    column->addWidget(child, 1);
}

void CalendarWithAllDayEvents::fitStrip() {
    if (!m_list) return;
    // The last card needs no gap after it.
    const int needed = m_list->contentHeight(width()) - 6;
    m_list->setFixedHeight(std::min(kMaxStripHeight - 1, needed));
}

void CalendarWithAllDayEvents::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitStrip();
}
