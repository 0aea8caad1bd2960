/*
 * Checks the scroll indicators that stand in for a grid's scroll bars, first as plain geometry and
 * then as live widgets. The geometry tests feed item positions or an offset to the static
 * calculations and compare thumb length and start. The widget tests send mouse and enter events to
 * an indicator and read the result back from the scroll bar behind it. Vertical tests share a
 * fixture whose build() must run first, as it creates the indicator; its sizes are chosen so that
 * expected values can be worked out by hand.
 */
#include "presentation/widgets/grid/grid_horizontal_scroll_indicator.h"
#include "presentation/widgets/grid/grid_vertical_scroll_indicator.h"
#include "support/wait_guard.h"

#include <QEnterEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Position = GridVerticalScrollIndicator::ItemPosition;

// `visible` items from `first`, each 1/visible of the height, shifted up by
// `scrolled` of an item.
QList<Position> laidOut(int first, int visible, double scrolled = 0.0) {
    QList<Position> out;
    const double h = 1.0 / visible;
    // One item more than `visible` is laid out. Unscrolled, it starts right at the bottom edge
    // (1.0) and is out of sight; half scrolled, it fills the gap: with 20 visible from item 5,
    // item 5 spans -0.025 to 0.025 and item 25 spans 0.975 to 1.025.
    for (int i = 0; i <= visible; ++i) out.append(Position{first + i, (i - scrolled) * h, (i + 1 - scrolled) * h});
    return out;
}

TEST(GridVerticalScrollIndicatorTest, GeometryFollowsTheVisibleItems) {
    struct Case {
        const char* name;
        QList<Position> positions;
        int count;
        bool visible;
        double thumb;  // fraction of the track
        // The item index at the top when scrolled to the end, such as 1000 - 20 = 980; `position`
        // is the way there as a fraction from 0 to 1.
        double largestStart;
        double position;
    };
    // The plain share of 20 in 1000 items would be a thumb of 2 %, so the lower bound of 8 %
    // applies, while 10 of 11 items keep their true share. Half scrolled, 21 items are at least
    // partly in view, the largest start is 979 and the half item counts in the position: 5.5 /
    // 979.
    const Case cases[] = {
        {"10 that fit", laidOut(0, 10), 10, false, 0, 0, 0},
        {"11 with 10 visible", laidOut(0, 10), 11, true, 10.0 / 11, 1, 0},
        {"1000 with 20 visible", laidOut(0, 20), 1000, true, 0.08, 980, 0},
        {"at the end", laidOut(980, 20), 1000, true, 0.08, 980, 1},
        {"half scrolled past", laidOut(5, 20, 0.5), 1000, true, 0.08, 979, 5.5 / 979},
        {"nothing laid out", {}, 1000, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto g = GridVerticalScrollIndicator::computeGeometry(c.positions, c.count, 500);
        EXPECT_EQ(g.visible, c.visible) << c.name;
        // The remaining numbers of a case without a thumb are only fillers and are not compared.
        if (!c.visible) continue;
        EXPECT_NEAR(g.thumbLength, c.thumb * 500, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(g.largestStart, c.largestStart) << c.name;
        EXPECT_NEAR(g.position, c.position, 1e-9) << c.name;
        // The thumb travels over the track less its own length: at the end, a thumb of 40 on a
        // track of 500 starts at 460.
        EXPECT_NEAR(g.thumbStart, (500 - g.thumbLength) * c.position, 1e-9) << c.name;
    }
}

TEST(GridHorizontalScrollIndicatorTest, GeometryFollowsTheOffset) {
    struct Case {
        double viewport;
        double content;
        std::optional<double> offset;
        double thumbLength;
        double thumbStart;
    };
    // The track is 300 long. Half the content in view gives a thumb of 150, and offset 250 of the
    // possible 500 puts it halfway along the free 150, at 75. For 100 of 10000 the share would be
    // 3, so 8 % of the track, 24, is used and 276 stays free. An offset of 900 is held at the
    // largest one, 500.
    const Case cases[] = {
        {500, 500, 0.0, 300, 0},            // fits: the thumb fills the track
        {500, 1000, 250.0, 150, 75},        // half way
        {500, 1000, std::nullopt, 150, 0},  // no view attached
        {100, 10000, 9900.0, 24, 276},      // at least 8 %
        {500, 1000, 900.0, 150, 150},       // past the end
    };
    for (const Case& c : cases) {
        const auto g = GridHorizontalScrollIndicator::computeGeometry(300, c.viewport, c.content, c.offset);
        EXPECT_DOUBLE_EQ(g.thumbLength, c.thumbLength) << c.content;
        EXPECT_DOUBLE_EQ(g.thumbStart, c.thumbStart) << c.content;
    }
}

// A list of `count` rows 20 pixels high in a 400-pixel viewport (20
// visible), with the indicator over its full height.
class VerticalIndicatorWidgetTest : public ::testing::Test {
protected:
    // Must return void, since gtest's ASSERT macros leave the enclosing function with a plain
    // return.
    void build(int count, int height = 400) {
        QStringList items;
        for (int i = 0; i < count; ++i) items << QString::number(i);
        m_model.setStringList(items);
        m_view.setModel(&m_model);
        // Scrolling by item makes the scroll bar's value the index of the top row, which is what
        // top() and the expected values count on.
        m_view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.horizontalHeader()->hide();
        m_view.verticalHeader()->hide();
        m_view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // A style's minimum row height can exceed 20 pixels, so it is lowered before the height is
        // set. Together with the missing headers, bars and frame this gives exactly 20 rows in 400
        // pixels.
        m_view.verticalHeader()->setMinimumSectionSize(1);
        m_view.verticalHeader()->setDefaultSectionSize(20);
        m_view.setFrameShape(QFrame::NoFrame);
        m_view.resize(300, height);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        // The view is the parent and deletes the indicator, so the fixture keeps a plain pointer.
        m_indicator = new GridVerticalScrollIndicator(&m_view);
        m_indicator->setGeometry(284, 0, 16, height);
        m_indicator->setView(&m_view);
        m_indicator->show();
    }
    int top() const { return m_view.verticalScrollBar()->value(); }
    QPoint at(double y) const { return QPoint(8, static_cast<int>(y)); }

    // Declared before the view, so that the model is destroyed after the view that uses it.
    QStringListModel m_model;
    QTableView m_view;
    GridVerticalScrollIndicator* m_indicator = nullptr;
};

TEST_F(VerticalIndicatorWidgetTest, ItemsThatFitShowNoThumb) {
    build(10);
    EXPECT_FALSE(m_indicator->thumb().has_value());
    EXPECT_FALSE(m_indicator->thumbWidget()->isVisible());
}

TEST_F(VerticalIndicatorWidgetTest, ClicksBesideTheThumbBringItsMiddleUnderThePointer) {
    build(1000);
    const auto thumb = m_indicator->thumb();
    ASSERT_TRUE(thumb.has_value());
    EXPECT_NEAR(thumb->length, 32, 1e-9);  // 8 % of 400
    // The thumb's middle is already under the pointer here, so the click must move nothing.
    QTest::mouseClick(m_indicator, Qt::LeftButton, {}, at(thumb->start + thumb->length / 2));
    EXPECT_EQ(top(), 0);

    QTest::mouseClick(m_indicator, Qt::LeftButton, {}, at(200));
    // (200 - 16) / (400 - 32) of 980 items.
    EXPECT_EQ(top(), 490);
    const auto moved = m_indicator->thumb();
    EXPECT_NEAR(moved->start + moved->length / 2, 200, 1.0);
    // The list moves by whole items: the target is the top item.
    EXPECT_EQ(m_view.indexAt(QPoint(1, 1)).row(), 490);
}

TEST_F(VerticalIndicatorWidgetTest, DragsStopAtTheFirstAndLastItemAndKeepTheGrabPoint) {
    build(1000);
    // The press lands beside the thumb, which covers 0 to 32, and the drag goes on from there
    // without a second press. Pointer positions far outside the widget are held at the ends of the
    // range.
    QTest::mousePress(m_indicator, Qt::LeftButton, {}, at(300));
    QTest::mouseMove(m_indicator, at(330));
    QTest::mouseMove(m_indicator, at(2000));
    EXPECT_EQ(top(), 980);
    EXPECT_EQ(top(), m_view.verticalScrollBar()->maximum());
    // Leaves the list at its start, so the next press at 10 hits the thumb 10 pixels below its
    // top.
    QTest::mouseMove(m_indicator, at(-500));
    EXPECT_EQ(top(), 0);
    QTest::mouseRelease(m_indicator, Qt::LeftButton, {}, at(-500));

    // Taken 10 pixels below the thumb's top, the thumb's top follows the
    // pointer less those 10 pixels.
    QTest::mousePress(m_indicator, Qt::LeftButton, {}, at(10));
    QTest::mouseMove(m_indicator, at(30));
    QTest::mouseMove(m_indicator, at(194));
    QTest::mouseRelease(m_indicator, Qt::LeftButton, {}, at(194));
    EXPECT_EQ(top(), 490);  // (194 - 10) / 368 of 980
}

// A list whose height holds 20 items and half of another: dragged to the
// end, the last item shows whole, not cut by the list's bottom edge.
TEST_F(VerticalIndicatorWidgetTest, DraggedToTheEndTheLastItemShowsWhole) {
    build(1000, 410);
    QTest::mousePress(m_indicator, Qt::LeftButton, {}, at(10));
    QTest::mouseMove(m_indicator, at(40));
    QTest::mouseMove(m_indicator, at(2000));
    QTest::mouseRelease(m_indicator, Qt::LeftButton, {}, at(2000));
    EXPECT_EQ(top(), m_view.verticalScrollBar()->maximum());
    const QRect last = m_view.visualRect(m_model.index(999, 0));
    // With item 980 on top, the last item is the 20th and spans pixels 380 to 399, leaving half a
    // row empty below it. A maximum one item lower would cut it at the bottom edge.
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), m_view.viewport()->height() - 1);
}

TEST_F(VerticalIndicatorWidgetTest, TheTrackWidensUnderThePointer) {
    build(1000);
    EXPECT_DOUBLE_EQ(m_indicator->trackThickness(), GridScrollIndicator::kThinTrack);
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
    QCoreApplication::sendEvent(m_indicator, &enter);
    // Polled rather than read after a fixed wait: on a loaded machine the
    // animation's first step can come late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_indicator->trackThickness() > GridScrollIndicator::kThinTrack; }, kWaitGuardMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_indicator->trackThickness() == GridScrollIndicator::kWideTrack; }, kWaitGuardMs));
    EXPECT_EQ(m_indicator->track()->width(), 8);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_indicator, &leave);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_indicator->trackThickness() == GridScrollIndicator::kThinTrack; }, kWaitGuardMs));
    EXPECT_EQ(m_indicator->cursor().shape(), Qt::PointingHandCursor);
}

TEST(GridHorizontalScrollIndicatorWidgetTest, ClicksAndDragsMoveTheScrollWithinItsExtent) {
    QScrollBar bar(Qt::Horizontal);
    // The range has to agree with the extent set below: 1000 of content less 500 in view leaves
    // 500 to scroll.
    bar.setRange(0, 500);
    GridHorizontalScrollIndicator indicator;
    indicator.resize(300, 16);
    indicator.setScrollBar(&bar);
    indicator.setExtent(500, 1000);
    indicator.show();
    EXPECT_EQ(indicator.objectName(), QStringLiteral("grid_horizontal_scroll_hit_area"));
    EXPECT_EQ(indicator.track()->objectName(), QStringLiteral("grid_horizontal_scroll_track"));
    EXPECT_EQ(indicator.thumbWidget()->objectName(), QStringLiteral("grid_horizontal_scroll_thumb"));

    QTest::mouseClick(&indicator, Qt::LeftButton, {}, QPoint(50, 8));  // on the thumb (0..150)
    EXPECT_EQ(bar.value(), 0);
    QTest::mouseClick(&indicator, Qt::LeftButton, {}, QPoint(225, 8));  // (225 - 75) / 150
    EXPECT_EQ(bar.value(), 500);
    // At value 500 the thumb covers 150 to 300, so this grabs it 50 pixels from its start. Moving
    // to 150 puts the start at 100, and moving to -100 is held at 0.
    QTest::mousePress(&indicator, Qt::LeftButton, {}, QPoint(200, 8));
    QTest::mouseMove(&indicator, QPoint(150, 8));
    QTest::mouseMove(&indicator, QPoint(-100, 8));
    QTest::mouseRelease(&indicator, Qt::LeftButton, {}, QPoint(-100, 8));
    EXPECT_EQ(bar.value(), 0);

    // Content that fits: the thumb fills the track and clicks do nothing.
    indicator.setExtent(500, 500);
    bar.setRange(0, 0);
    QTest::mouseClick(&indicator, Qt::LeftButton, {}, QPoint(250, 8));
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(indicator.thumbWidget()->width(), 300);
}

}  // namespace
