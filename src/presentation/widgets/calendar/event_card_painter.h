#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// The full event card of the calendar lists: a time column (timed events
// only), the title wrapping as needed, the subtitle on one line or else the
// entity title wrapping, and up to three badge chips. Drawn straight onto a
// painter, so a list can use it as the delegate of its rows.
class EventCardPainter {
public:
    static constexpr double kTimeColumnWidth = 96;
    static constexpr double kPadding = 10;
    static constexpr double kSpaceBelow = 8;
    static constexpr int kMaxBadges = 3;

    EventCardPainter(const DisplayDateContext& context, QFont baseFont, QColor badgeFill);

    // The card's height at `width`, without the space below it.
    double height(const CalendarEventProjection& event, const QString& entityTitle, double width) const;
    // Draws the card into the top of `rect` (its height as height() says).
    void paint(QPainter& painter, const QRectF& rect, const CalendarEventProjection& event, const QString& entityTitle,
               const EventColors& colors) const;

private:
    // Lays out the card at `rect.width()`, drawing when a painter is given;
    // returns the height used.
    double run(QPainter* painter, const QRectF& rect, const CalendarEventProjection& event, const QString& entityTitle,
               const EventColors* colors) const;

    DisplayDateContext m_context;
    QFont m_font;
    QColor m_badgeFill;
};
