#include "presentation/widgets/calendar/event_card_painter.h"
#include "presentation/widgets/calendar/event_tile_painter.h"
#include "presentation/widgets/calendar/positioned_tile_text.h"
#include "presentation/widgets/calendar/tile_cover_index.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"

#include "calendar_test_events.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <random>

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

// The largest difference of a colour channel between two images of one
// size, over the pixels of `area`.
int eventTilesLargestDifference(const QImage& a, const QImage& b, const QRect& area) {
    int largest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// A striped, partly translucent background, so that a pixel left unpainted
// or painted twice shows.
QImage eventTilesBackground(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 242, 245));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 40, 160, 120), 1.3));
    for (int x = -size.height(); x < size.width(); x += 7)
        painter.drawLine(QPointF(x, size.height()), QPointF(x + size.height(), 0));
    return image;
}

// Tiles of generated, crowded layouts at fractional places, painted each
// clipped to the part that the tiles after it leave showing (their text
// lines that miss it left out), give the same picture as the tiles painted
// whole one over another.
TEST(EventTilePainter, TilesClippedToTheirShownPartsPaintTheSamePicture) {
    const EventColors sets[] = {eventColorsFor(EventColorSet::Failure, false),
                                eventColorsFor(EventColorSet::Success, false),
                                eventColorsFor(EventColorSet::Neutral, true)};
    for (const unsigned seed : {1u, 7u, 2026u}) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> x(0, 150);
        std::uniform_real_distribution<double> y(-40, 260);
        std::uniform_real_distribution<double> width(4, 90);
        std::uniform_real_distribution<double> height(4, 220);
        std::bernoulli_distribution clipped(0.25);
        // Two columns side by side; the second one's tiles reach back over
        // the first one's.
        // The tiles' boxes before their minimum size, and as drawn.
        QList<QList<QRectF>> boxes(2);
        QList<QList<QRectF>> drawn(2);
        QList<QList<CalendarEventRect>> rects(2);
        for (int column = 0; column < 2; ++column)
            for (int i = 0; i < 30; ++i) {
                CalendarEventRect rect;
                rect.height = height(random);
                rect.clippedStart = clipped(random);
                rect.clippedEnd = clipped(random);
                rects[column].append(rect);
                boxes[column].append(QRectF(x(random) + column * 60, y(random), width(random), rect.height));
                drawn[column].append(drawnTileBox(boxes[column].last()));
            }
        const QSize size(320, 320);
        QImage whole = eventTilesBackground(size);
        QImage clippedImage = whole;
        QPainter wholePainter(&whole);
        QPainter clippedPainter(&clippedImage);
        const TileCoverIndex cover(drawn);
        int cut = 0;
        int hidden = 0;
        for (int column = 0; column < 2; ++column)
            for (int i = 0; i < boxes[column].size(); ++i) {
                const QRectF& box = boxes[column][i];
                const CalendarEventRect& rect = rects[column][i];
                const EventColors& colors = sets[(column * 30 + i) % 3];
                const PositionedTileText text = PositionedTileText::layOut(
                    box, rect, timedEvent(day5(9), day5(10), QStringLiteral("Review of the plan %1").arg(i), i),
                    DisplayDateContext::current(), QApplication::font());
                EventTilePainter::paintPositionedTile(wholePainter, box, rect, colors, text);
                const QRegion shown = cover.shownRegion(column, i);
                const QRect area = tilePaintArea(drawn[column][i]);
                EXPECT_TRUE(QRegion(area).contains(shown.boundingRect()) || shown.isEmpty()) << seed;
                if (shown.isEmpty()) {
                    ++hidden;
                    continue;
                }
                if (shown != QRegion(area)) ++cut;
                clippedPainter.save();
                clippedPainter.setClipRegion(shown);
                EventTilePainter::paintPositionedTile(clippedPainter, box, rect, colors, text, QRectF(), shown);
                clippedPainter.restore();
            }
        wholePainter.end();
        clippedPainter.end();
        EXPECT_EQ(eventTilesLargestDifference(whole, clippedImage, whole.rect()), 0) << "seed " << seed;
        // The layouts are crowded enough that tiles are cut and hidden.
        EXPECT_GT(cut, 10) << seed;
        EXPECT_GT(hidden, 0) << seed;
    }
}

// Which later tiles cut a tile: those after it in its own column and any in
// a later column, never earlier ones.
TEST(EventTilePainter, OnlyTilesPaintedLaterCoverATile) {
    const QList<QList<QRectF>> boxes = {{QRectF(10, 10, 60, 100), QRectF(30, 40, 60, 30)},
                                        {QRectF(0, 0, 120, 30), QRectF(200, 0, 40, 40)}};
    struct Case {
        int column;
        int index;
        QPoint point;
        bool shown;
    };
    const Case cases[] = {
        {0, 0, QPoint(50, 50), false},  // under the second tile of its column
        {0, 0, QPoint(15, 50), true},   // left of it
        {0, 0, QPoint(40, 20), false},  // under the first tile of the next column
        {0, 0, QPoint(30, 55), true},   // the second tile's own border shows it
        {0, 0, QPoint(10, 108), true},  // the lower corner, clear of both
        {0, 1, QPoint(50, 50), true},   // nothing later reaches it there
        {1, 0, QPoint(50, 15), true},   // earlier columns never cover it
        {1, 1, QPoint(220, 20), true},  // the last tile shows whole
    };
    const TileCoverIndex cover(boxes);
    for (const Case& c : cases)
        EXPECT_EQ(cover.shownRegion(c.column, c.index).contains(c.point), c.shown)
            << c.column << "/" << c.index << " at " << c.point.x() << "," << c.point.y();
    EXPECT_EQ(cover.shownRegion(1, 1), QRegion(tilePaintArea(boxes[1][1])));
    // A tile inside another's opaque inside is hidden whole.
    EXPECT_TRUE(TileCoverIndex({{QRectF(40, 40, 36, 24), QRectF(20, 20, 90, 90)}}).shownRegion(0, 0).isEmpty());
}

// Tall tiles, the rows between their ends drawn as rectangles and their
// ends cut beyond the area that shows, look as the plain rounded outline
// does within antialiasing noise.
TEST(EventTilePainter, TallTilesLookLikeTheirOutline) {
    const EventColors colors = eventColorsFor(EventColorSet::Success, false);
    struct Case {
        QRectF box;
        QRectF shownArea;
    };
    const Case cases[] = {
        {QRectF(10.3, 6.6, 61.7, 400), QRectF()},
        {QRectF(20, 4, 36, 40), QRectF()},
        {QRectF(5.75, -300.2, 44.4, 900), QRectF(0, 50, 120, 200)},
        {QRectF(8.5, 30.5, 50, 700), QRectF(0, 0, 120, 300)},
    };
    for (const Case& c : cases) {
        const QSize size(120, 440);
        QImage tile = eventTilesBackground(size);
        QImage outline = tile;
        QPainter painter(&tile);
        EventTilePainter::paintPositionedTile(painter, c.box, CalendarEventRect(), colors, PositionedTileText(),
                                              c.shownArea);
        painter.end();
        QPainter reference(&outline);
        reference.setRenderHint(QPainter::Antialiasing);
        reference.setBrush(colors.fill);
        reference.setPen(QPen(colors.border, 1));
        QPainterPath path;
        path.addRoundedRect(c.box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        reference.drawPath(path);
        reference.end();
        // Above the shadow band along the lower edge, within the shown area.
        QRect compared = c.box.adjusted(-2, -2, 2, -9).toAlignedRect().intersected(tile.rect());
        if (!c.shownArea.isNull()) compared = compared.intersected(c.shownArea.toAlignedRect());
        EXPECT_LE(eventTilesLargestDifference(tile, outline, compared), 4) << c.box.top() << " " << c.box.height();
        // The inside is the fill itself and the border its colour.
        const QPoint inside = compared.center();
        EXPECT_EQ(tile.pixelColor(inside), colors.fill);
    }
}

}  // namespace
