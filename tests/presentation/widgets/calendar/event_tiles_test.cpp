#include "presentation/widgets/calendar/event_card_painter.h"
#include "presentation/widgets/calendar/event_tile_painter.h"

#include "calendar_test_events.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(EventTilePainter, ContentFollowsTheTileSize) {
    using EventTilePainter::PositionedContent;
    struct Case {
        double height;
        double width;
        PositionedContent content;
        int narrowLines;
    };
    const Case cases[] = {
        {43, 200, PositionedContent::Compact, 2}, {44, 92, PositionedContent::Wide, 2},
        {44, 91, PositionedContent::Narrow, 2},   {58, 60, PositionedContent::Narrow, 3},
        {78, 60, PositionedContent::Narrow, 4},   {103, 60, PositionedContent::Narrow, 4},
        {104, 60, PositionedContent::Narrow, 5},  {24, 36, PositionedContent::Compact, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventTilePainter::positionedContent(c.height, c.width), c.content) << c.height << "x" << c.width;
        EXPECT_EQ(EventTilePainter::narrowTitleLines(c.height), c.narrowLines) << c.height;
    }
}

TEST(EventTilePainter, CompactTileShowsTimesOnlyForTimedEvents) {
    CalendarEventProjection event = timedEvent(localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 10), "Visit");
    event.compactTitle = QStringLiteral("V");
    EXPECT_EQ(EventTilePainter::compactTileText(kRussian, event), QStringLiteral("09:00-10:00 V"));
    event.offsetLabel = QStringLiteral("UTC+3");
    EXPECT_EQ(EventTilePainter::compactTileText(kRussian, event), QStringLiteral("09:00-10:00 · UTC+3 V"));
    event.allDay = true;
    EXPECT_EQ(EventTilePainter::compactTileText(kRussian, event), QStringLiteral("V"));
}

// A clipped tile draws a bar in its border colour along each clipped edge.
TEST(EventTilePainter, ClippedEndsWearBars) {
    const EventColors colors = eventColorsFor(EventColorSet::Failure, false);
    const CalendarEventProjection event = timedEvent(localAt(2024, 3, 5, 8), localAt(2024, 3, 5, 20), "Long");
    for (const bool clipped : {false, true}) {
        CalendarEventRect rect;
        rect.top = 0;
        rect.height = 110;
        rect.clippedStart = rect.clippedEnd = clipped;
        QImage image(140, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        EventTilePainter::paintPositionedTile(painter, QRectF(10, 6, 120, 100), rect, event, colors, kRussian,
                                              QApplication::font());
        painter.end();
        // One pixel inside the top and bottom edges, away from the corners.
        EXPECT_EQ(image.pixelColor(120, 8) == colors.border, clipped) << clipped;
        EXPECT_EQ(image.pixelColor(120, 104) == colors.border, clipped) << clipped;
    }
}

TEST(EventCardPainter, ShowsAtMostThreeBadgesAndTheEntityTitleInPlaceOfASubtitle) {
    const EventCardPainter card(kRussian, QApplication::font(), QColor::fromRgba(0xFFEFF4FF));
    CalendarEventProjection event = timedEvent(localAt(2024, 3, 5, 9), localAt(2024, 3, 5, 10), "Visit");
    event.subtitle = QStringLiteral("Room 4");
    const double plain = card.height(event, QStringLiteral("visit"), 400);
    event.badges = {"a", "b", "c"};
    const double three = card.height(event, QStringLiteral("visit"), 400);
    event.badges = {"a", "b", "c", "d", "e"};
    EXPECT_GT(three, plain);
    EXPECT_DOUBLE_EQ(card.height(event, QStringLiteral("visit"), 400), three);

    // Without a subtitle the entity title (the key of a missing entity)
    // takes the second line; empty, the card has one line fewer.
    event.badges.clear();
    event.subtitle.clear();
    EXPECT_NEAR(card.height(event, QStringLiteral("visit"), 400), plain, 1);
    EXPECT_LT(card.height(event, QString(), 400), plain);

    // An all-day card has no time column: a long title wraps less.
    event.title = QStringLiteral("A long title of many words that has to wrap at this width");
    const double timed = card.height(event, QString(), 260);
    event.allDay = true;
    EXPECT_LT(card.height(event, QString(), 260), timed);
}

}  // namespace
