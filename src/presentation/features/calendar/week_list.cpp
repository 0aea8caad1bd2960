#include "presentation/features/calendar/week_list.h"

#include "presentation/features/calendar/calendar_icons.h"
#include "presentation/features/calendar/calendar_surface_frame.h"
#include "presentation/features/calendar/event_card_list.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

WeekList::WeekList(const DateTimeValue& weekStart, const QList<CalendarEventProjection>& events,
                   const CalendarViewMeta* view, const MetaRegistry* registry, const CalendarViewCallbacks& callbacks,
                   const DateTimeValue& now, QWidget* parent)
    : QScrollArea(parent), m_callbacks(callbacks) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    const DisplayDateContext context = DisplayDateContext::current();
    const QColor muted = CalendarSurfaceColors::fromPalette(palette()).mutedText;
    for (int i = 0; i < 7; ++i) {
        DayCard day;
        day.day = addCalendarDays(startOfCalendarDate(weekStart), i);
        day.range = timeRangeForDay(day.day, view);
        auto* card = new CalendarSurfaceFrame(CalendarSurfaceFrame::Shape::Card, content);
        day.card = card;
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(12, 12, 12, 12);
        inside->setSpacing(8);

        auto* headerRow = new QHBoxLayout;
        auto* header = new QPushButton(operationalDayLabel(context, day.range.start, day.range.end), card);
        header->setObjectName(QStringLiteral("dayHeader"));
        header->setFlat(true);
        header->setCursor(Qt::PointingHandCursor);
        header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; }"));
        QFont titleFont = header->font();
        titleFont.setPixelSize(14);
        titleFont.setWeight(QFont::Medium);
        header->setFont(titleFont);
        const DateTimeValue date = day.day;
        connect(header, &QPushButton::clicked, this, [this, date] {
            if (m_callbacks.onOpenDay) m_callbacks.onOpenDay(date);
        });
        day.header = header;
        headerRow->addWidget(header, 1);
        if (view) {
            QToolButton* add = createRecordButton(card);
            const DateTimeValue start = day.range.start;
            connect(add, &QToolButton::clicked, this, [this, view, start] {
                if (m_callbacks.onCreateAt) m_callbacks.onCreateAt(view, start, std::nullopt);
            });
            day.add = add;
            headerRow->addWidget(add);
        }
        inside->addLayout(headerRow);

        const QList<CalendarEventProjection> dayEvents = eventsForRange(events, day.range.start, day.range.end);
        if (dayEvents.isEmpty()) {
            day.empty = new QLabel(CalendarGridTexts::noEvents(), card);
            QPalette palette = day.empty->palette();
            palette.setColor(QPalette::WindowText, muted);
            day.empty->setPalette(palette);
            inside->addWidget(day.empty);
        } else {
            day.events = new EventCardList(EventCardList::Spacing{0, 0, 0, 0, 8}, card);
            day.events->setFitsContent(true);
            day.events->setClock([now] { return now; });
            day.events->onRecordTap = m_callbacks.onRecordTap;
            day.events->setEvents(dayEvents, registry);
            inside->addWidget(day.events);
        }
        column->addWidget(card);
        m_cards.append(day);
    }
    column->addStretch(1);
    setWidget(content);
}
