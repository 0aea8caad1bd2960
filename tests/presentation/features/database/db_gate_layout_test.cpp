/*
 * Checks the layout arithmetic of the database page with plain numbers, so no window is needed.
 * The tables sit on both sides of the limits where a rule changes, such as a page width of 700 or
 * a bar one unit too narrow. When a limit changes, the neighbouring cases have to move with it.
 */
#include "presentation/features/database/db_gate_layout.h"

#include <gtest/gtest.h>

using namespace db_gate_layout;

TEST(DbGateLayoutTest, PanelGeometryFollowsThePageWidth) {
    struct Case {
        double w, h;
        PanelGeometry expected;
    };
    // From 700 up the panel takes 92 % of the page: 1000 gives 920, and 2000 would give 1840. The
    // height is the page less both margins, 800 - 2 x 20 = 760.
    const Case cases[] = {
        {1000, 800, {20, 920, 760, 20}}, {2000, 900, {20, 1100, 860, 20}},  // clamped at 1100
        {700, 600, {20, 644, 560, 20}},  {650, 600, {20, 610, 560, 20}},    // under 700: the width less the margins
        {460, 620, {12, 436, 596, 16}},  {400, 20, {12, 376, 0, 16}},       // the height never goes below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const PanelGeometry g = panelGeometry(c.w, c.h);
        EXPECT_DOUBLE_EQ(g.margin, c.expected.margin);
        EXPECT_DOUBLE_EQ(g.panelWidth, c.expected.panelWidth);
        EXPECT_DOUBLE_EQ(g.panelMinHeight, c.expected.panelMinHeight);
        EXPECT_DOUBLE_EQ(g.innerMargin, c.expected.innerMargin);
    }
}

TEST(DbGateLayoutTest, CardColumnsFitTheListWidth) {
    struct Case {
        double listWidth, pageWidth;
        int columns;
        double tileWidth;
    };
    // Tiles share what gaps of 10 leave: (988 - 3 x 10) / 4 = 239.5. Three tiles of 170 need 530,
    // so 529 still gives three only because the target is smaller on pages under 600.
    const Case cases[] = {
        {988, 1000, 4, 239.5},  // five would fit: clamped to four
        {344, 400, 2, 167},
        {300, 400, 1, 300},
        {100, 400, 1, 100},  // never fewer than one
        {530, 600, 3, 170},  // 170 wide targets from a page of 600
        {529, 599, 3, 169.66666666666666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listWidth << " in " << c.pageWidth);
        const TileColumns t = tileColumns(c.listWidth, c.pageWidth);
        EXPECT_EQ(t.count, c.columns);
        EXPECT_NEAR(t.tileWidth, c.tileWidth, 1e-9);
    }
}

TEST(DbGateLayoutTest, TheBarStacksWhenThreeButtonsDoNotFit) {
    struct Case {
        QSizeF window;
        double bar;
        bool stacked;
    };
    // A bar of exactly the needed width still fits; one unit less stacks it.
    const Case cases[] = {
        {{1200, 900}, 676, false},                            // 3 x 220 + 16
        {{1200, 900}, 675, true},  {{460, 620}, 404, true},   // narrow portrait: 3 x 170 + 16 = 526
        {{560, 900}, 526, false},  {{900, 500}, 300, false},  // compact landscape never stacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " bar " << c.bar);
        EXPECT_EQ(barIsStacked(c.window, c.bar), c.stacked);
    }
}

TEST(DbGateLayoutTest, DropSlotsAndPlaceholderPositions) {
    // Slots are counted with the dragged card still in the list, so moving down lands behind the
    // target (2 + 1 = 3) and moving up lands at the target's own index.
    EXPECT_EQ(dropSlot(0, 2), 3);  // first onto third: to the end
    EXPECT_EQ(dropSlot(2, 0), 0);  // third onto first: to the front
    EXPECT_EQ(dropSlot(1, 1), std::nullopt);
    EXPECT_EQ(dropSlot(2, 1), 1);

    struct Case {
        int drag, target, remaining, position;
    };
    // Here the dragged card is already out of the list, so slots behind it drop by one: 3 becomes
    // 2. Slot 9 is cut to the two remaining cards.
    const Case cases[] = {{0, 0, 2, 0}, {0, 3, 2, 2}, {2, 0, 2, 0}, {1, 2, 2, 1}, {0, 9, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drag << "->" << c.target);
        EXPECT_EQ(placeholderPosition(c.drag, c.target, c.remaining), c.position);
    }
}
