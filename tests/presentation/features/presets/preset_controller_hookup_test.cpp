/*
 * Tests that the preset bar and the grid's header menu work when they are given nothing but the
 * browser's controller. Each test calls init() first, gives a command through the widget, and then
 * checks that the controller's state and the stored active preset agree, for the bar also that the
 * chips do. Commands take effect over later turns of the event loop, so the tests spin until the
 * state has changed.
 */
#include "presentation/features/entity_browser/entity_browser_fixture.h"
#include "presentation/features/entity_browser/grid_header_menu.h"
#include "presentation/features/entity_browser/preset_bar.h"
#include "presentation/features/presets/preset_test_support.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_header_view.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The bar and the header menu made from the browser's controller alone.
class PresetControllerHookupTest : public EntityBrowserTest {
protected:
    QStringList chipTexts(PresetBar* bar) const {
        QStringList out;
        for (QPushButton* chip : bar->chips()) out << (chip->isChecked() ? "*" : "") + chip->text();
        return out;
    }
};

TEST_F(PresetControllerHookupTest, TheBarFollowsTheControllerAndActivatesThroughIt) {
    init();
    QWidget window;
    PresetBar* bar = PresetBar::forController(controller(), &window);
    window.show();
    EXPECT_EQ(chipTexts(bar), QStringList{"*Base"});

    // Stored for the entity shown first: the city chips must not list it, and it appears once item
    // is shown again.
    const ViewPreset other = m_presetRepo->savePreset(controller().activeMeta(), QStringLiteral("Other"), {"name"});
    waitForTask(controller().changeEntity(QStringLiteral("city")));
    ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("city"); }));
    // The wait above sees only the controller's state; this gives the bar time to list the new
    // entity's presets.
    spinFor(20);
    EXPECT_EQ(chipTexts(bar), QStringList{"*Base"});
    const qint64 cityBase = controller().state().activePreset.id();

    waitForTask(controller().changeEntity(QStringLiteral("item")));
    spinFor(20);
    // The chips of the item presets, the active one selected.
    const QString active = controller().state().activePreset.name();
    QStringList expected{"Base", "Other"};
    // The test does not fix which preset is active. With Base the list becomes "*Base", "Other"
    // and chip 1 is tapped; with Other it becomes "Base", "*Other" and chip 0 is tapped.
    expected[expected.indexOf(active)].prepend(QLatin1Char('*'));
    EXPECT_EQ(chipTexts(bar), expected);
    const int tapped = active == QStringLiteral("Base") ? 1 : 0;
    const QString target = bar->chips()[tapped]->text();
    bar->chips()[tapped]->click();
    ASSERT_TRUE(spinUntil([&] { return controller().state().activePreset.name() == target; }));
    spinFor(20);
    EXPECT_TRUE(bar->chips()[tapped]->isChecked());
    EXPECT_FALSE(bar->chips()[1 - tapped]->isChecked());
    // Both entities have a preset named Base, so only the id shows that no city preset was
    // activated.
    EXPECT_NE(controller().state().activePreset.id(), cityBase);
    EXPECT_EQ(m_presetRepo->getActivePreset(controller().activeMeta()).name(), target);
    Q_UNUSED(other);
}

TEST_F(PresetControllerHookupTest, HeaderCommandsAreStoredThroughTheController) {
    init();
    EntityGrid grid;
    grid.setEntityMeta(controller().activeMeta());
    grid.setPreset(controller().state().activePreset);
    // The grid is given the controller's state by hand; the menu attached below is what links it
    // back to the controller.
    grid.setRows(controller().state().rows);
    grid.resize(900, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    GridHeaderMenu::attach(&grid, controller());

    // "name" is the first shown column.
    ASSERT_EQ(grid.shownColumns().value(0), QStringLiteral("name"));
    QMenu* menu = pressGridHeader(grid, 0);
    ASSERT_NE(menu, nullptr);
    chooseMenuEntry(menu, QStringLiteral("Sort descending"));
    ASSERT_TRUE(spinUntil([&] { return controller().state().activePreset.sort().has_value(); }));
    // False stands for descending. The sort must be on the pressed column, and the stored preset
    // must hold the same one.
    EXPECT_EQ(*controller().state().activePreset.sort(), (SortSpec{QStringLiteral("name"), false}));
    EXPECT_EQ(m_presetRepo->getActivePreset(controller().activeMeta()).sort(),
              controller().state().activePreset.sort());
}

}  // namespace
