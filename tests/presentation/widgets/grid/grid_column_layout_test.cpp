/*
 * Checks the arithmetic that decides which columns a grid shows and how wide they are. The
 * functions are static and take everything they need as arguments, the minimum width included, so
 * no window or font is involved. Widths come from the live values if there are any, then from the
 * preset, then from the field, and last from default weights.
 */
#include "presentation/widgets/grid/grid_column_layout.h"

#include <gtest/gtest.h>

namespace {

// A field without a width keeps the optional unset, which leaves its column to the default weight.
EntityMeta entity(const QList<std::pair<QString, std::optional<double>>>& fields) {
    EntityMeta meta;
    meta.entityKey = QStringLiteral("deal");
    meta.keyField = QStringLiteral("name");
    for (const auto& [name, width] : fields) {
        FieldMeta f;
        f.name = name;
        f.label = name;
        f.width = width;
        meta.fields.append(f);
    }
    return meta;
}

TEST(GridColumnLayoutTest, ColumnsAreThePresetsFieldsOnceElseTheKeyField) {
    const EntityMeta meta = entity({{"id", {}}, {"name", {}}, {"price", {}}});
    struct Case {
        QStringList preset;
        QStringList shown;
    };
    // Unknown names are skipped and a repeated one keeps its first place. If nothing is left, the
    // key field "name" stands in, so a grid has at least one column.
    const Case cases[] = {
        {{"price", "name"}, {"price", "name"}},
        {{"price", "ghost", "price", "id"}, {"price", "id"}},
        {{"ghost"}, {"name"}},
        {{}, {"name"}},
    };
    for (const Case& c : cases) {
        const ViewPreset preset(1, QStringLiteral("deal"), QStringLiteral("P"), c.preset);
        EXPECT_EQ(GridColumnLayout::gridColumns(meta, preset), c.shown) << c.preset.join(',').toStdString();
    }
}

// Widths at W = 900 with a minimum of 50 per column.
TEST(GridColumnLayoutTest, WidthsShareTheFreeSpaceByWeightAfterFixedColumnsAndMinimums) {
    struct Case {
        const char* name;
        QMap<QString, double> stored;
        QList<std::optional<double>> fieldWidths;
        QList<double> widths;
    };
    // Small numbers such as 0.5 and 1.5 act as weights, while 10 and above in these cases are
    // pixels. With the defaults each column first gets its minimum, leaving 900 - 150 = 750 to
    // share: 750 * 1.2 / 3.2 = 281.25 for the first and 750 / 3.2 = 234.375 for the others. Where
    // the fixed columns alone exceed 900 nothing is left to share, so the weighted column stays at
    // 50 and the sum goes past W.
    const Case cases[] = {
        {"defaults 1.2 : 1 : 1", {}, {{}, {}, {}}, {50 + 281.25, 50 + 234.375, 50 + 234.375}},
        // 150 fixed and 10 raised to 50: free = 900 - 200 - 50 = 650, all to a.
        {"weight, pixels, small pixels", {{"a", 1.5}, {"b", 150}, {"c", 10}}, {{}, {}, {}}, {50 + 650, 150, 50}},
        {"fixed beyond W", {{"a", 600}, {"b", 500}}, {{}, {}, {}}, {600, 500, 50}},
        // 300 fixed; a (1.2) and c (0.5) share 900 - 300 - 100 = 500.
        {"field widths when the preset has none",
         {},
         {{}, 300, 0.5},
         {50 + 500 * 1.2 / 1.7, 300, 50 + 500 * 0.5 / 1.7}},
    };
    for (const Case& c : cases) {
        const EntityMeta meta = entity({{"a", c.fieldWidths[0]}, {"b", c.fieldWidths[1]}, {"c", c.fieldWidths[2]}});
        const ViewPreset preset(1, QStringLiteral("deal"), QStringLiteral("P"), {"a", "b", "c"}, c.stored);
        const QList<double> widths =
            GridColumnLayout::calcColWidths({"a", "b", "c"}, meta, preset, std::nullopt, 900, 50);
        ASSERT_EQ(widths.size(), c.widths.size()) << c.name;
        for (int i = 0; i < widths.size(); ++i) EXPECT_DOUBLE_EQ(widths[i], c.widths[i]) << c.name << " column " << i;
    }
    // These three add up to 900, and the content comes to 976, so 76 pixels are added to the
    // columns. A single column of 100 stays below the available 900, and then the content fills
    // that width.
    const QList<double> three{331.25, 284.375, 284.375};
    EXPECT_DOUBLE_EQ(GridColumnLayout::contentWidth(three, 900), 976);
    EXPECT_DOUBLE_EQ(GridColumnLayout::contentWidth({100}, 900), 900);
}

TEST(GridColumnLayoutTest, LiveWidthsWinOverThePreset) {
    const EntityMeta meta = entity({{"a", {}}, {"b", {}}});
    const ViewPreset preset(1, QStringLiteral("deal"), QStringLiteral("P"), {"a", "b"}, {{"a", 200}});
    // Live widths are taken as they are: b is not stretched into the free space, although the
    // preset gives it no width, and the 200 stored for a is ignored.
    const QMap<QString, double> live{{"a", 120}, {"b", 140}};
    EXPECT_EQ(GridColumnLayout::calcColWidths({"a", "b"}, meta, preset, live, 900, 50), QList<double>({120, 140}));
}

TEST(GridColumnLayoutTest, SameWidthsAllowsTinyDifferencesOnly) {
    struct Case {
        QMap<QString, double> a;
        QMap<QString, double> b;
        bool same;
    };
    // The limit lies between 0.00005 and 0.001, enough to absorb rounding. Both maps must also
    // have the same keys: an extra column, or the same width under another name, makes them
    // differ.
    const Case cases[] = {
        {{{"a", 100}}, {{"a", 100.00005}}, true},
        {{{"a", 100}}, {{"a", 100.001}}, false},
        {{{"a", 100}}, {{"a", 100}, {"b", 1}}, false},
        {{{"a", 100}}, {{"b", 100}}, false},
        {{}, {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(GridColumnLayout::sameWidths(c.a, c.b), c.same);
}

}  // namespace
