/*
 * Lays out, paints and hit-tests twelve month cards whose columns depend on the width. Cards, the
 * scrolled widget, keeps no state of its own: it asks its owner for the rectangle, count and
 * highlight of each month, and YearOverview in turn measures the current width of Cards. Painting
 * and clicking go through the same cardRect(), so a click lands on the card drawn there. A new
 * year or result changes no geometry, which is why setData() only asks for a repaint.
 */
#include "presentation/features/calendar/year_overview.h"

#include "presentation/features/calendar/calendar_view_controller.h"
#include "presentation/features/calendar/calendar_view_texts.h"
#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// heightForWidth(), columns() and cardRect() must use the same margin, or the height would no
// longer fit the rows.
constexpr int kYearMargin = 12;

}  // namespace

// The painted grid of cards; its height follows its width.
class YearOverview::Cards : public QWidget {
public:
    explicit Cards(YearOverview& owner) : m_owner(owner) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Rounds up the division of 12 by the columns. At width 900 the grid has 876, giving 4
        // columns and (12 + 4 - 1) / 4 = 3 rows, so the height is 24 + 336 + 24 = 384. The width
        // asked about may differ from the current one, hence columnCount() and not columns().
        const int rows = (12 + columnCount(width - 2 * kYearMargin) - 1) / columnCount(width - 2 * kYearMargin);
        return 2 * kYearMargin + rows * kCardHeight + (rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A nested resize at the same width computes the same height, so the chain ends there.
        setFixedHeight(heightForWidth(width()));
    }

    void paintEvent(QPaintEvent*) override {
        const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont title = font();
        title.setPixelSize(14);
        title.setWeight(QFont::Medium);
        QFont titleCurrent = title;
        titleCurrent.setWeight(QFont::Bold);
        for (int month = 1; month <= 12; ++month) {
            const QRectF card = m_owner.cardRect(month);
            const bool current = m_owner.isCurrentMonth(month);
            painter.setBrush(current ? colors.accentFill : colors.cellFill);
            painter.setPen(QPen(current ? colors.accentBorder : colors.border, 1));
            painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            const QRectF inner = card.adjusted(12, 12, -12, -12);
            painter.setFont(current ? titleCurrent : title);
            painter.setPen(current ? colors.accentText : colors.text);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, monthYearLabel(m_owner.m_year, month));
            painter.setFont(font());
            painter.setPen(colors.mutedText);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignBottom,
                             CalendarViewTexts::eventCount(m_owner.countFor(month)));
        }
    }

    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        for (int month = 1; month <= 12; ++month) {
            // The margins and gaps belong to no card, so a release there opens nothing.
            if (m_owner.cardRect(month).contains(event->position()) && m_owner.m_callbacks.onOpenMonth) {
                // local() must accept the year, as its result is dereferenced at once.
                m_owner.m_callbacks.onOpenMonth(*DateTimeValue::local(m_owner.m_year, month, 1));
                return;
            }
        }
    }

private:
    YearOverview& m_owner;
};

YearOverview::YearOverview(qint64 year, std::shared_ptr<const CalendarViewData> data,
                           const CalendarViewCallbacks& callbacks, const DateTimeValue& now, QWidget* parent)
    : QScrollArea(parent), m_year(year), m_data(std::move(data)), m_callbacks(callbacks), m_now(now) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(new Cards(*this));
}

void YearOverview::setData(qint64 year, std::shared_ptr<const CalendarViewData> data, const DateTimeValue& now) {
    m_year = year;
    m_data = std::move(data);
    m_now = now;
    widget()->update();
}

// A width of -24, from a grid still 0 wide, rounds up to 0; the minimum of 1 keeps cardRect() and
// heightForWidth() from dividing by zero.
int YearOverview::columnCount(double width) { return std::max(1, int(std::ceil(width / (260.0 + kGap)))); }

int YearOverview::columns() const { return columnCount(widget()->width() - 2 * kYearMargin); }

QRectF YearOverview::cardRect(int month) const {
    const double gridWidth = widget()->width() - 2 * kYearMargin;
    const int count = columns();
    const double cardWidth = (gridWidth - kGap * (count - 1)) / count;
    const int index = month - 1;
    // In a grid widget 900 wide a card is (876 - 36) / 4 = 210 wide. Month 6 has index 5, so
    // column 1 and row 1, and sits at x 12 + 222 = 234 and y 12 + 124 = 136.
    return QRectF(kYearMargin + (index % count) * (cardWidth + kGap),
                  kYearMargin + (index / count) * (kCardHeight + kGap), cardWidth, kCardHeight);
}

int YearOverview::countFor(int month) const {
    if (!m_data) return 0;
    // A month without an entry counts as 0.
    return m_data->read.buckets.countByStartMonth.value(CalendarEventBuckets::monthKey(m_year, month), 0);
}

bool YearOverview::isCurrentMonth(int month) const { return m_now.year() == m_year && m_now.month() == month; }
