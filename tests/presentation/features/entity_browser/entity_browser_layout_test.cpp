/*
 * Checks the browser's layout rules, which are plain functions over sizes, presets and registries:
 * the size limits, the string that tells one grid from another, and the order of tables in the
 * sidebar and the dialog. No widget, database or event loop is needed. The ordering test builds
 * its registry from table() and registryOf(), then reads the same registry with different hidden
 * sets and saved orders.
 */
#include "presentation/features/entity_browser/entity_browser_layout.h"

#include <gtest/gtest.h>

namespace EBL = EntityBrowserLayout;

namespace {

EntityMeta table(const char* key, const QString& title, qint64 order, bool hidden = false) {
    EntityMeta meta;
    meta.entityKey = meta.tableName = QLatin1String(key);
    meta.title = title;
    meta.sidebarOrder = order;
    meta.sidebarHidden = hidden;
    return meta;
}

// Each table is stored under its own entityKey, so the keys in one list must differ.
MetaRegistry registryOf(const QList<EntityMeta>& tables) {
    MetaRegistry registry;
    for (const EntityMeta& t : tables) registry.insert(t.entityKey, t);
    return registry;
}

}  // namespace

TEST(EntityBrowserLayoutTest, NarrowDenseAndPaneWidthFollowTheSizes) {
    struct Case {
        int width;
        bool narrow;
    };
    // The limit itself is not narrow: 719 is, 720 is not.
    for (const Case& c : {Case{719, true}, Case{720, false}, Case{0, true}, Case{1920, false}})
        EXPECT_EQ(EBL::isNarrow(c.width), c.narrow) << c.width;

    struct Window {
        QSize size;
        bool dense;
    };
    // Dense needs a window that is both low and wider than high. 1024x600 is not low enough,
    // 560x1024 is upright, and 599x599 fails where 599x598 passes because equal sides do not count
    // as wider.
    for (const Window& w : {Window{{1024, 560}, true}, Window{{1024, 600}, false}, Window{{560, 1024}, false},
                            Window{{599, 598}, true}, Window{{599, 599}, false}})
        EXPECT_EQ(EBL::isDense(w.size), w.dense) << w.size.width() << "x" << w.size.height();

    struct Pane {
        int page;
        int pane;
    };
    // The expected widths fit 48% of the page, raised to at least 520 and then cut to the page:
    // 1200 gives 576, 1000 would give 480 and becomes 520, and 400 stays at 400.
    for (const Pane& p : {Pane{1200, 576}, Pane{1000, 520}, Pane{600, 520}, Pane{400, 400}, Pane{2000, 960}})
        EXPECT_EQ(EBL::paneWidth(p.page), p.pane) << p.page;
}

TEST(EntityBrowserLayoutTest, GridIdentityJoinsTheRowShapingPartsOnly) {
    const ViewPreset preset(3, QStringLiteral("orders"), QStringLiteral("Open"), {QStringLiteral("status")}, {},
                            {PresetFilter{QStringLiteral("status"), FilterOp::Eq, "open"}},
                            {QStringLiteral("customer")}, {}, SortSpec{QStringLiteral("date"), false});
    // Five parts joined by "::": table key, preset id, filters as field:op:value, grouping fields,
    // and the sort as field:flag.
    EXPECT_EQ(EBL::gridIdentity(QStringLiteral("orders"), preset),
              QStringLiteral("orders::3::status:eq:open::customer::date:false"));

    // Widths, order, totals and collapsed groups keep the identity.
    const ViewPreset viewOnly = preset.copyWith({.columns = QStringList{QStringLiteral("b"), QStringLiteral("a")},
                                                 .widths = QMap<QString, double>{{QStringLiteral("a"), 120.0}},
                                                 .totals = QStringList{QStringLiteral("a")},
                                                 .collapsedGroups = QStringList{QStringLiteral("x")}});
    EXPECT_EQ(EBL::gridIdentity(QStringLiteral("orders"), viewOnly),
              EBL::gridIdentity(QStringLiteral("orders"), preset));

    // Each row-shaping part gives a new one.
    const QList<ViewPreset> others = {
        preset.copyWith({.id = 4}),
        preset.copyWith({.filters = QList<PresetFilter>{}}),
        preset.copyWith({.groupBy = QStringList{}}),
        preset.copyWith({.sort = std::optional<SortSpec>(SortSpec{QStringLiteral("date"), true})}),
        preset.copyWith({.sort = std::optional<SortSpec>()}),
    };
    // The last two presets differ in kind: one flips the sort flag, the other sets an empty sort,
    // which copyWith must take as "no sort" and not as "unchanged".
    for (const ViewPreset& other : others)
        EXPECT_NE(EBL::gridIdentity(QStringLiteral("orders"), other),
                  EBL::gridIdentity(QStringLiteral("orders"), preset));
    EXPECT_NE(EBL::gridIdentity(QStringLiteral("deals"), preset), EBL::gridIdentity(QStringLiteral("orders"), preset));
}

TEST(EntityBrowserLayoutTest, ListedTablesOrderByStoredOrderThenTitleByCodeUnit) {
    // The tables a and z share order 1, so the title decides, and "Zeta" comes before "alpha"
    // because Z is code unit 90 and a is 97. "Ωmega" would be last by title but leads through its
    // order 0.
    const MetaRegistry registry = registryOf({
        table("a", QStringLiteral("alpha"), 1),
        table("z", QStringLiteral("Zeta"), 1),
        table("first", QStringLiteral("Ωmega"), 0),
        table("blank", QStringLiteral("   "), 0),
        table("empty", QString(), 0, true),
        table("gone", QStringLiteral("Archive"), 2, true),
    });
    // The hidden set follows the flag alone, so the untitled table is in it too.
    EXPECT_EQ(EBL::hiddenFromRegistry(registry), (QSet<QString>{QStringLiteral("empty"), QStringLiteral("gone")}));
    // Blank titles are never listed; hidden ones only leave the list.
    EXPECT_EQ(EBL::listedKeys(registry, EBL::hiddenFromRegistry(registry)),
              (QStringList{QStringLiteral("first"), QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(EBL::listedKeys(registry, {}),
              (QStringList{QStringLiteral("first"), QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("gone")}));
    // The dialog lists every titled table by title alone.
    EXPECT_EQ(EBL::dialogKeys(registry),
              (QStringList{QStringLiteral("gone"), QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("first")}));

    // Orders saved since the registry was read win; the rest keep theirs.
    const EBL::SidebarOrder saved = EBL::withOrder({}, {QStringLiteral("a"), QStringLiteral("z")});
    // Keys get their position in the given list as their order, counted from 0.
    EXPECT_EQ(saved.value(QStringLiteral("a")), 0);
    EXPECT_EQ(saved.value(QStringLiteral("z")), 1);
    EXPECT_FALSE(saved.contains(QStringLiteral("first")));
    // The orders in force are a 0, first 0, z 1 and gone 2. The tie at 0 falls to the title, and
    // "alpha" comes before "Ωmega".
    EXPECT_EQ(EBL::listedKeys(registry, {}, saved),
              (QStringList{QStringLiteral("a"), QStringLiteral("first"), QStringLiteral("z"), QStringLiteral("gone")}));
}
