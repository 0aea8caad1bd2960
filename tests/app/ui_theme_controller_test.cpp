/*
 * Checks how the theme controller loads, derives, changes and stores the application's colours.
 * Each test fills an in-memory preference store, builds a controller over it and compares its
 * state with palettes from UiThemeColors::fromBase, so expected values follow the derivation
 * instead of repeating it. A stored base colour outranks stored single colours, and unusable
 * values fall back to defaults. Changes go the other way: the state is replaced, observers are
 * told, and then the store is written.
 */
#include "app/ui_theme_controller.h"

#include "core/prefs/memory_preference_store.h"

#include <gtest/gtest.h>

namespace {

// fromRgba() keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
const QColor kGreen = QColor::fromRgba(kDefaultUiThemeBase);

bool isGrey(const QColor& c) { return c.red() == c.green() && c.green() == c.blue(); }

TEST(UiThemeControllerTest, FirstStartReadsAsLightWithTheDefaultBase) {
    MemoryPreferenceStore prefs;
    UiThemeController controller(prefs);
    EXPECT_EQ(controller.value().mode, UiThemeMode::light);
    EXPECT_EQ(controller.value().light, UiThemeColors::fromBase(kGreen, UiThemeBrightness::light));
    EXPECT_EQ(controller.value().dark, UiThemeColors::fromBase(kGreen, UiThemeBrightness::dark));
    EXPECT_TRUE(prefs.keys().isEmpty());  // loading stores nothing
}

// The mode is written as text, so "1" has to be read as the number 1. An unknown number such as 7,
// or a word such as "dark", falls back to light.
TEST(UiThemeControllerTest, StoredModeValues) {
    struct Case {
        QVariant stored;
        UiThemeMode mode;
    };
    for (const Case& c : {Case{1, UiThemeMode::dark}, Case{2, UiThemeMode::automatic}, Case{0, UiThemeMode::light},
                          Case{7, UiThemeMode::light}, Case{"dark", UiThemeMode::light}}) {
        MemoryPreferenceStore prefs;
        prefs.setString("ui_theme_mode", c.stored.toString());
        EXPECT_EQ(UiThemeController(prefs).value().mode, c.mode) << c.stored.toString().toStdString();
    }
}

TEST(UiThemeControllerTest, PaletteDerivation) {
    const UiThemeColors light = UiThemeColors::fromBase(kGreen, UiThemeBrightness::light);
    EXPECT_EQ(light.topbarBackground, kGreen);
    EXPECT_EQ(light.appBackground, QColor(247, 247, 247));
    EXPECT_FALSE(isGrey(light.gridSelected));
    EXPECT_FALSE(isGrey(UiThemeColors::fromBase(kGreen, UiThemeBrightness::dark).appBackground));

    // Neutral bases: greys, very pale and very dark colours give grey tints.
    for (const QColor& base : {QColor(Qt::white), QColor(Qt::black), QColor(128, 120, 125),
                               QColor::fromHslF(0.6f, 1.0f, 0.95f), QColor::fromHslF(0.6f, 1.0f, 0.10f)}) {
        const UiThemeColors l = UiThemeColors::fromBase(base, UiThemeBrightness::light);
        const UiThemeColors d = UiThemeColors::fromBase(base, UiThemeBrightness::dark);
        // The bases are neutral for different reasons: (128, 120, 125) has channels at most 8
        // apart, while the two HSL colours are fully saturated and count as neutral through their
        // lightness of 0.95 and 0.10. All five must give the same two button greys.
        EXPECT_EQ(l.buttons, QColor(46, 46, 46)) << base.name().toStdString();
        EXPECT_EQ(d.buttons, QColor(217, 217, 217)) << base.name().toStdString();
        EXPECT_TRUE(isGrey(l.gridSelected) && isGrey(d.appBackground) && isGrey(d.gridSelected) &&
                    isGrey(d.topbarBackground))
            << base.name().toStdString();
    }
}

TEST(UiThemeControllerTest, StoredRoleColoursWithoutBaseReplaceOnlyLightRoles) {
    MemoryPreferenceStore prefs;
    prefs.setInt("ui_app_background", 0xFF102030);
    prefs.setInt("ui_grid_stripe", 0xFFAABBCC);
    prefs.setInt("ui_grid_selected", -5);              // not an ARGB value: ignored
    prefs.setInt("ui_sidebar_active", 0x1FFFFFFFFLL);  // too large: ignored
    // The state is copied because the temporary controller is gone at the end of this statement.
    const UiThemeState state = UiThemeController(prefs).value();
    const UiThemeColors defaults = UiThemeColors::fromBase(kGreen, UiThemeBrightness::light);
    // An empty argument keeps the default colour. Only the first and fifth are given, for the
    // background and the stripe, so the comparison also proves that the two rejected values left
    // their roles untouched.
    EXPECT_EQ(state.light, defaults.copyWith(QColor::fromRgba(0xFF102030), std::nullopt, std::nullopt, std::nullopt,
                                             QColor::fromRgba(0xFFAABBCC)));
    EXPECT_EQ(state.dark, UiThemeColors::fromBase(kGreen, UiThemeBrightness::dark));
}

TEST(UiThemeControllerTest, StoredBaseWinsOverRoleColours) {
    MemoryPreferenceStore prefs;
    const QColor blue(20, 60, 200);
    prefs.setInt("ui_theme_base", blue.rgba());
    prefs.setInt("ui_app_background", 0xFF102030);
    const UiThemeState state = UiThemeController(prefs).value();
    // The whole palette must equal the one derived from blue, so the stored background has no
    // effect once a base is present.
    EXPECT_EQ(state.light, UiThemeColors::fromBase(blue, UiThemeBrightness::light));
}

TEST(UiThemeControllerTest, ChangesReplaceStateThenStoreAsUnsignedArgb) {
    MemoryPreferenceStore prefs;
    UiThemeController controller(prefs);
    std::vector<UiThemeMode> seen;
    // Sampled inside the notification, and it stays true once set. Remaining false shows that
    // observers hear of the new mode before it reaches the store.
    bool storedBeforeNotice = false;
    QObject::connect(&controller, &ObservableBase::changed, [&] {
        seen.push_back(controller.value().mode);
        storedBeforeNotice = storedBeforeNotice || prefs.contains("ui_theme_mode");
    });
    controller.setMode(UiThemeMode::dark);
    EXPECT_EQ(seen, std::vector<UiThemeMode>{UiThemeMode::dark});
    EXPECT_FALSE(storedBeforeNotice);
    EXPECT_EQ(prefs.getInt("ui_theme_mode"), 1);
    // Equals 0xFF15851B. It exceeds 2147483647, so a signed 32-bit integer would turn it into
    // -15366885, and negative values are ignored on loading. Changing just the mode also writes
    // the colours.
    EXPECT_EQ(prefs.getInt("ui_theme_base"), 4279600411LL);
    EXPECT_EQ(prefs.getInt("ui_topbar_background"), 4279600411LL);

    const QColor red(200, 30, 30);
    controller.setThemeBase(red);
    // Choosing a new base must leave the mode set earlier as it was.
    EXPECT_EQ(controller.value().mode, UiThemeMode::dark);
    EXPECT_EQ(controller.value().light.base, red);
    EXPECT_EQ(prefs.getInt("ui_theme_base"), qint64(red.rgba()));

    // A new controller over the same store sees the same appearance.
    EXPECT_EQ(UiThemeController(prefs).value(), controller.value());
}

TEST(UiThemeStateTest, CurrentPalette) {
    UiThemeState state{UiThemeMode::automatic, UiThemeColors::fromBase(kGreen, UiThemeBrightness::light),
                       UiThemeColors::fromBase(kGreen, UiThemeBrightness::dark)};
    // Comparing addresses shows that current() returns a reference to a member, not a copy. The
    // argument decides only in automatic mode; with a fixed mode, the opposite argument is passed
    // to show that it is ignored.
    EXPECT_EQ(&state.current(true), &state.dark);
    EXPECT_EQ(&state.current(false), &state.light);
    state.mode = UiThemeMode::light;
    EXPECT_EQ(&state.current(true), &state.light);
    state.mode = UiThemeMode::dark;
    EXPECT_EQ(&state.current(false), &state.dark);
}

}  // namespace
