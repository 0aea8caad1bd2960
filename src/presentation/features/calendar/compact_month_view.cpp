/*
 * Shows a small month of day tiles with the selected day's events listed below it. setData takes a
 * new month, selection or result, refills the tiles, the caption line and the list, and ends in
 * layoutParts, which also runs on a resize. The weekday names and the divider are painted by the
 * widget itself. Mouse events over the month are gathered as samples from press to release, and
 * the release decides between choosing a day and moving to another period; both go out through the
 * callbacks.
 */
#include "presentation/features/calendar/compact_month_view.h"

#include "presentation/features/calendar/calendar_icons.h"
#include "presentation/features/calendar/calendar_view_controller.h"
#include "presentation/features/calendar/calendar_view_texts.h"
#include "presentation/features/calendar/compact_event_list.h"
#include "presentation/features/calendar/compact_month_day.h"
#include "presentation/features/calendar/elided_line.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kCompactMonthPadding = 8;
constexpr int kCompactMonthLineHeight = 32;
// Drag samples older than this before the release do not count for speed.
constexpr quint64 kSwipeSpeedWindowMs = 100;

}  // namespace

CompactMonthView::CompactMonthView(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
                                   const QList<DateTimeValue>& days, std::shared_ptr<const CalendarViewData> data,
                                   int firstWeekday, const CalendarViewCallbacks& callbacks, const DateTimeValue& now,
                                   QWidget* parent)
    : QWidget(parent), m_callbacks(callbacks), m_line(new ElidedLine(this)), m_list(new CompactEventList(this)),
      m_empty(new QLabel(this)) {
    QFont lineFont = font();
    lineFont.setWeight(QFont::DemiBold);
    m_line->setFont(lineFont);
    m_line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_empty->setAlignment(Qt::AlignCenter);
    QPalette muted = m_empty->palette();
    muted.setColor(QPalette::WindowText, CalendarSurfaceColors::fromPalette(palette()).mutedText);
    m_empty->setPalette(muted);
    m_list->onRecordTap = m_callbacks.onRecordTap;
    setData(monthStart, selectedDate, days, std::move(data), firstWeekday, now);
}

void CompactMonthView::setData(const DateTimeValue& monthStart, const DateTimeValue& selectedDate,
                               const QList<DateTimeValue>& days, std::shared_ptr<const CalendarViewData> data,
                               int firstWeekday, const DateTimeValue& now) {
    m_monthStart = monthStart;
    m_selected = selectedDate;
    m_data = std::move(data);
    // Points into the result that m_data keeps alive, so the two must be replaced together.
    m_view = m_data ? m_data->viewOrNull() : nullptr;
    const QLocale locale;
    m_weekdays.clear();
    // QLocale counts the days from 1 for Monday to 7 for Sunday. With a first weekday of 7, i = 0
    // gives 6 % 7 + 1 = 7 and i = 1 gives 7 % 7 + 1 = 1, so Monday follows Sunday.
    for (int i = 0; i < 7; ++i)
        m_weekdays.append(locale.dayName(((firstWeekday - 1 + i) % 7) + 1, QLocale::NarrowFormat));
    for (int i = 0; i < days.size(); ++i) {
        const DateTimeValue& day = days[i];
        const bool other = day.month() != monthStart.month() || day.year() != monthStart.year();
        const bool selected = !crossesCalendarDate(day, selectedDate);
        const bool today = !crossesCalendarDate(day, now);
        QList<CalendarEventProjection> events =
            m_data ? eventsStartingOn(*m_data, day) : QList<CalendarEventProjection>();
        // Tiles already made are refilled in place; new ones are added only when there are more
        // days than tiles.
        if (i < m_days.size()) {
            m_days[i]->setDay(day, other, selected, today, std::move(events), now);
        } else {
            auto* tile = new CompactMonthDay(day, other, selected, today, std::move(events), now, this);
            // A child added to a parent that is already visible stays hidden until it is shown.
            tile->show();
            m_days.append(tile);
        }
    }
    const QList<CalendarEventProjection> selectedEvents =
        m_data ? eventsStartingOn(*m_data, selectedDate) : QList<CalendarEventProjection>();
    m_line->setText(formatDateForDisplay(DisplayDateContext::current(), selectedDate) + QStringLiteral(" · ") +
                    CalendarViewTexts::eventCount(selectedEvents.size()));
    // Made once, with the first view. The handler reads the view and the selected day at the
    // click, so one connection serves all later data.
    if (m_view && !m_add) {
        m_add = createRecordButton(this);
        connect(m_add, &QToolButton::clicked, this, [this] {
            if (m_callbacks.onCreateAt && m_view) m_callbacks.onCreateAt(m_view, m_selected, std::nullopt);
        });
    }
    if (m_add) m_add->setVisible(m_view != nullptr);
    m_empty->setText(CalendarGridTexts::noEvents());
    m_empty->setVisible(selectedEvents.isEmpty());
    // The list gets the same fixed moment as the tiles, so an event's colours are judged alike in
    // both until the next setData.
    m_list->setClock([now] { return now; });
    m_list->setEvents(selectedEvents);
    m_list->setVisible(!selectedEvents.isEmpty());
    // Has to follow the change of the add button's visibility, since the caption line gives up
    // room only to a shown button.
    layoutParts();
    update();
}

// These accessors ask isHidden, not isVisible, so they answer correctly even before the window is
// on screen.
QToolButton* CompactMonthView::addButton() const { return m_add && !m_add->isHidden() ? m_add : nullptr; }
CompactEventList* CompactMonthView::list() const { return m_list->isHidden() ? nullptr : m_list; }
QLabel* CompactMonthView::emptyText() const { return m_empty->isHidden() ? nullptr : m_empty; }

// At 360 by 640 the limits are 244.8, 371.2 and 290, so the month is 244.8 high. At 500 by 250
// they are 340, 180 and 290, and the floor of 180 decides.
double CompactMonthView::monthHeight(double width, double height) {
    return std::min({0.68 * width, std::max(0.58 * height, 180.0), 290.0});
}

QRectF CompactMonthView::monthRect() const {
    return QRectF(kCompactMonthPadding, kCompactMonthPadding, std::max(width() - 2.0 * kCompactMonthPadding, 1.0),
                  monthHeight(width(), height()));
}

void CompactMonthView::layoutParts() {
    const QRectF month = monthRect();
    const double gridTop = month.top() + kHeaderHeight;
    const double gridHeight = std::max(month.height() - kHeaderHeight, 1.0);
    const double tileWidth = month.width() / 7;
    // The height is shared by six weeks, so 42 days fill the grid.
    const double tileHeight = gridHeight / 6;
    for (int i = 0; i < m_days.size(); ++i) {
        const int row = i / 7;
        const int column = i % 7;
        // Both corners come from the row and column numbers, so rounding does not add up along a
        // week: at a month width of 344 a tile is 49.14 wide, and the seventh still ends at 344.
        const QPointF topLeft(month.left() + column * tileWidth, gridTop + row * tileHeight);
        const QPointF bottomRight(month.left() + (column + 1) * tileWidth, gridTop + (row + 1) * tileHeight);
        m_days[i]->setGeometry(QRectF(topLeft, bottomRight).toRect());
    }
    const int lineTop = int(month.bottom()) + kCompactMonthPadding;
    const int addWidth = addButton() ? m_add->width() + 4 : 0;
    m_line->setGeometry(kCompactMonthPadding, lineTop, std::max(0, width() - 2 * kCompactMonthPadding - addWidth),
                        kCompactMonthLineHeight);
    if (m_add)
        m_add->move(width() - kCompactMonthPadding - m_add->width(),
                    lineTop + (kCompactMonthLineHeight - m_add->height()) / 2);
    // Kept for paintEvent, which draws the divider where this layout left room for it.
    m_dividerY = lineTop + kCompactMonthLineHeight + 2;
    // The sizes stop at 0 when the widget is too low for anything below the divider.
    const QRect rest(kCompactMonthPadding, m_dividerY + 1 + kCompactMonthPadding,
                     std::max(0, width() - 2 * kCompactMonthPadding),
                     std::max(0, height() - m_dividerY - 1 - kCompactMonthPadding));
    m_list->setGeometry(rest);
    m_empty->setGeometry(rest);
}

void CompactMonthView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void CompactMonthView::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    const QRectF month = monthRect();
    QFont headerFont = font();
    headerFont.setPixelSize(11);
    headerFont.setWeight(QFont::DemiBold);
    painter.setFont(headerFont);
    painter.setPen(colors.mutedText);
    // The same seventh of the month's width as in layoutParts keeps the names over their columns.
    const double columnWidth = month.width() / 7;
    for (int i = 0; i < m_weekdays.size(); ++i)
        painter.drawText(QRectF(month.left() + i * columnWidth, month.top(), columnWidth, kHeaderHeight),
                         Qt::AlignCenter, m_weekdays[i]);
    painter.setPen(QPen(colors.border, 1));
    // The half pixel puts a line of width 1 on one row of pixels instead of across two.
    painter.drawLine(QPointF(0, m_dividerY + 0.5), QPointF(width(), m_dividerY + 0.5));
}

void CompactMonthView::mousePressEvent(QMouseEvent* event) {
    m_samples.clear();
    m_dragging = false;
    // An ignored press leaves the samples empty, and that is how the move and release handlers
    // know there is no gesture to follow.
    if (event->button() != Qt::LeftButton || !monthRect().contains(event->position())) return;
    m_samples.append({event->position(), event->timestamp()});
}

void CompactMonthView::mouseMoveEvent(QMouseEvent* event) {
    if (m_samples.isEmpty()) return;
    m_samples.append({event->position(), event->timestamp()});
    // Once set, this stays until the next press, so dragging out and back does not end as a tap.
    // Only sideways movement counts.
    if (std::abs(event->position().x() - m_samples.front().position.x()) >= QApplication::startDragDistance())
        m_dragging = true;
}

void CompactMonthView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_samples.isEmpty() || event->button() != Qt::LeftButton) return;
    m_samples.append({event->position(), event->timestamp()});
    // Empties the member before any callback runs, so the gesture is over by then.
    const QList<Sample> samples = std::exchange(m_samples, {});
    // Tested again because the release may lie farther away than the last move reported.
    if (std::abs(event->position().x() - samples.front().position.x()) >= QApplication::startDragDistance())
        m_dragging = true;
    if (!m_dragging) {
        // The tiles let the mouse through, so the one under the release point is found by its
        // geometry. A day of another month takes the tap without an effect.
        for (const CompactMonthDay* day : m_days) {
            if (day->geometry().contains(event->position().toPoint())) {
                if (!day->otherMonth() && m_callbacks.onSelectMonthDay) m_callbacks.onSelectMonthDay(day->day());
                return;
            }
        }
        return;
    }
    // The speed over the samples of the last moments before the release.
    const Sample& last = samples.back();
    const Sample* from = nullptr;
    // Finds the oldest sample within the window. For samples at 0, 50, 120 and 200 ms it is the
    // one at 120; if x went from 140 to 80 since then, the speed is -60 * 1000 / 80 = -750 px per
    // second.
    for (const Sample& sample : samples) {
        if (last.timestamp - sample.timestamp <= kSwipeSpeedWindowMs) {
            from = &sample;
            break;
        }
    }
    std::optional<double> speed;
    // When the last sample is alone in the window, the pointer rested before the release: the
    // times are equal and there is no speed, which also avoids dividing by zero.
    if (from && last.timestamp > from->timestamp)
        speed = (last.position.x() - from->position.x()) * 1000.0 / double(last.timestamp - from->timestamp);
    swipeEnded(speed);
}

// The speed is recorded even when it is missing or too low to move the period. A swipe to the
// right is positive and steps back by one, a swipe to the left steps forward.
void CompactMonthView::swipeEnded(std::optional<double> speed) {
    m_lastSpeed = speed;
    if (!speed || std::abs(*speed) < kSwipeSpeed || !m_callbacks.onMovePeriod) return;
    m_callbacks.onMovePeriod(*speed > 0 ? -1 : 1);
}
