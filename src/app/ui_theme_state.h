#pragma once

#include <QColor>

#include <optional>

// Theme mode, stored as an integer: light 0, dark 1, auto 2 (follow the system).
enum class UiThemeMode { light = 0, dark = 1, automatic = 2 };

// Whether a palette is derived for a light or a dark theme.
enum class UiThemeBrightness { light, dark };

// A palette of the app's role colours.
struct UiThemeColors {
    QColor base;     // the chosen base colour
    QColor buttons;  // accent: theme seed, buttons, icons
    QColor appBackground;
    QColor topbarBackground;
    QColor sidebarActive;
    QColor gridHeaderBackground;
    QColor gridStripe;
    QColor gridSelected;
    QColor gridGroupBackground;

    bool operator==(const UiThemeColors&) const = default;

    // A palette with the given role colours replaced; base and buttons are kept.
    UiThemeColors copyWith(std::optional<QColor> appBackground = std::nullopt,
                           std::optional<QColor> topbarBackground = std::nullopt,
                           std::optional<QColor> sidebarActive = std::nullopt,
                           std::optional<QColor> gridHeaderBackground = std::nullopt,
                           std::optional<QColor> gridStripe = std::nullopt,
                           std::optional<QColor> gridSelected = std::nullopt,
                           std::optional<QColor> gridGroupBackground = std::nullopt) const;

    // The palette derived from a base colour. A neutral base (saturation
    // under 0.08, lightness under 0.12 or over 0.92) gives grey tints.
    static UiThemeColors fromBase(QColor base, UiThemeBrightness brightness);
};

// The appearance: the mode and the two palettes.
struct UiThemeState {
    UiThemeMode mode = UiThemeMode::automatic;
    UiThemeColors light;
    UiThemeColors dark;

    bool operator==(const UiThemeState&) const = default;

    // The palette every reader uses: dark in dark mode, or in auto mode while
    // the app's current theme is dark; light otherwise.
    const UiThemeColors& current(bool appThemeIsDark) const;
};

// The default base colour (opaque green).
inline constexpr QRgb kDefaultUiThemeBase = 0xFF15851B;
