/*
 * Shows one day as a painted frame and number with child widgets on top: an add button, a list of
 * tiles and two count badges. setDay() refills the same cell for another day, making the button
 * and list when first needed and hiding them when not. The list reports how many events are out of
 * sight, which sets the badges, and each such change places the children again. Clicks reach the
 * day either through the cell itself or through a filter on the list's viewport.
 */
#include "presentation/features/calendar/month_day_cell.h"

#include "presentation/features/calendar/calendar_icons.h"
#include "presentation/features/calendar/month_overflow_indicator.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kDayCellInner = 8;

}  // namespace

MonthDayCell::MonthDayCell(const DateTimeValue& monthStart, const DateTimeValue& day,
                           QList<CalendarEventProjection> events, const CalendarViewMeta* view,
                           const CalendarViewCallbacks& callbacks, const DateTimeValue& now, QWidget* parent)
    : QWidget(parent), m_callbacks(callbacks), m_above(new MonthOverflowIndicator(this)),
      m_below(new MonthOverflowIndicator(this)) {
    // Both badges must exist before setDay(), which places them and may set their counts.
    m_above->hide();
    m_below->hide();
    setDay(monthStart, day, std::move(events), view, now);
}

void MonthDayCell::setDay(const DateTimeValue& monthStart, const DateTimeValue& day,
                          QList<CalendarEventProjection> events, const CalendarViewMeta* view,
                          const DateTimeValue& now) {
    m_day = day;
    // The year is compared as well, so the same month of another year does not count as this one.
    m_inMonth = day.month() == monthStart.month() && day.year() == monthStart.year();
    m_today = !crossesCalendarDate(day, now);
    m_view = view;
    if (m_inMonth)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    const bool adds = m_inMonth && view;
    if (adds && !m_add) {
        m_add = createRecordButton(this);
        connect(m_add, &QToolButton::clicked, this, [this] {
            // The view and day are read when the button is clicked, so one connection serves every
            // day the cell is later given.
            if (m_callbacks.onCreateAt && m_view) m_callbacks.onCreateAt(m_view, m_day, std::nullopt);
        });
    }
    if (m_add) m_add->setVisible(adds);
    if (!events.isEmpty() && !m_list) {
        m_list = new CompactEventList(this);
        m_list->onRecordTap = m_callbacks.onRecordTap;
        m_list->onHiddenCountsChanged = [this](HiddenCounts counts) { setHiddenCounts(counts); };
        // The viewport receives the mouse events over the list, so the filter has to sit there and
        // not on the list.
        m_list->viewport()->installEventFilter(this);
    }
    if (m_list) {
        // The time is captured by value: the list keeps using the moment passed here until the
        // next setDay().
        m_list->setClock([now] { return now; });
        // A hidden list forgets its counts, so that the badges go with it.
        m_list->setEvents(std::move(events));
        m_list->setVisible(m_list->count() > 0);
        if (m_list->count() == 0) setHiddenCounts({});
    }
    placeChildren();
    update();
}

// isHidden() tells whether the widget itself was hidden, so the answer holds even before the cell
// is on screen. The badges get the same effect from isVisibleTo().
CompactEventList* MonthDayCell::list() const { return m_list && !m_list->isHidden() ? m_list : nullptr; }
QToolButton* MonthDayCell::addButton() const { return m_add && !m_add->isHidden() ? m_add : nullptr; }
MonthOverflowIndicator* MonthDayCell::aboveBadge() const { return m_above->isVisibleTo(this) ? m_above : nullptr; }
MonthOverflowIndicator* MonthDayCell::belowBadge() const { return m_below->isVisibleTo(this) ? m_below : nullptr; }

void MonthDayCell::setHiddenCounts(HiddenCounts counts) {
    m_above->setCount(counts.above);
    m_above->setVisible(counts.above >= 1);
    m_below->setCount(counts.below);
    m_below->setVisible(counts.below > 0);
    // The list is created after the badges and would otherwise be stacked over them.
    m_above->raise();
    m_below->raise();
    placeChildren();
}

void MonthDayCell::placeChildren() {
    // In a cell 120 wide a button of 24 lands at x 92 and y 4, which is 4 px from the top and
    // right edges.
    if (m_add) m_add->move(width() - kDayCellInner - m_add->width() + 4, kDayCellInner - 4);
    if (m_list) {
        // The list starts 4 px under the day number: 8 + 20 + 4 = 32. In a cell of 120 by 120 it
        // is 104 by 80 and ends 8 px above the bottom edge.
        const QRect area(kDayCellInner, kDayCellInner + kHeaderHeight - 8 + 4, width() - 2 * kDayCellInner,
                         height() - 2 * kDayCellInner - (kHeaderHeight - 8) - 4);
        m_list->setGeometry(area);
        // QRect::right() and bottom() name the last pixel inside, hence the + 1. Each badge keeps
        // 2 px free at the list's right edge.
        m_above->move(area.right() - 2 - m_above->width() + 1, area.top());
        m_below->move(area.right() - 2 - m_below->width() + 1, area.bottom() - m_below->height() + 1);
    }
}

void MonthDayCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void MonthDayCell::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Today's colours win over those of another month, for the fill as for the border and number.
    painter.setBrush(m_today ? colors.accentFill : !m_inMonth ? colors.secondDateFill : colors.cellFill);
    painter.setPen(QPen(m_today ? colors.accentBorder : colors.border, 1));
    // The half pixel inset centres the 1 px pen on whole pixels, so the straight edges stay sharp
    // and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(m_today ? colors.accentText : !m_inMonth ? colors.faintText : colors.text);
    painter.drawText(QRect(kDayCellInner, kDayCellInner, width() - 2 * kDayCellInner, kHeaderHeight - 8),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_day.day()));
}

void MonthDayCell::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the cell opens nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && m_inMonth && m_callbacks.onOpenDay &&
        rect().contains(event->position().toPoint()))
        m_callbacks.onOpenDay(m_day);
}

bool MonthDayCell::eventFilter(QObject* watched, QEvent* event) {
    // A click on the list below its tiles counts as a click on the cell.
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release on a tile has a valid index and passes on to the list, which handles the tap
        // itself.
        if (!m_list->indexAt(mouse->position().toPoint()).isValid() && mouse->button() == Qt::LeftButton && m_inMonth &&
            m_callbacks.onOpenDay) {
            m_callbacks.onOpenDay(m_day);
            // The release ends here, so the list does not process it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
