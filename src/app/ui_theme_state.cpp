/*
 * Derives a light or a dark palette from one base colour and picks the palette in force. Light
 * palettes are mostly fixed greys and use the base itself for the top bar, while dark ones tint
 * their surfaces with the base's hue at low saturation. A base too grey, too dark or too pale to
 * give a useful hue yields greys instead.
 */
#include "app/ui_theme_state.h"

namespace {

// Takes the hue in degrees, while Qt expects it as a fraction from 0 to 1.
QColor hsl(double hueDegrees, double saturation, double lightness) {
    return QColor::fromHslF(float(hueDegrees / 360.0), float(saturation), float(lightness));
}

QColor grey(double lightness) { return hsl(0, 0, lightness); }

}  // namespace

UiThemeColors UiThemeColors::copyWith(std::optional<QColor> appBackground_, std::optional<QColor> topbarBackground_,
                                      std::optional<QColor> sidebarActive_, std::optional<QColor> gridHeaderBackground_,
                                      std::optional<QColor> gridStripe_, std::optional<QColor> gridSelected_,
                                      std::optional<QColor> gridGroupBackground_) const {
    UiThemeColors c = *this;
    c.appBackground = appBackground_.value_or(appBackground);
    c.topbarBackground = topbarBackground_.value_or(topbarBackground);
    c.sidebarActive = sidebarActive_.value_or(sidebarActive);
    c.gridHeaderBackground = gridHeaderBackground_.value_or(gridHeaderBackground);
    c.gridStripe = gridStripe_.value_or(gridStripe);
    c.gridSelected = gridSelected_.value_or(gridSelected);
    c.gridGroupBackground = gridGroupBackground_.value_or(gridGroupBackground);
    return c;
}

UiThemeColors UiThemeColors::fromBase(QColor base, UiThemeBrightness brightness) {
    const QColor b = base.toHsl();
    const double h = std::max(0.0, double(b.hslHueF())) * 360.0;  // -1 for achromatic colours
    const double s = b.hslSaturationF();
    const double l = b.lightnessF();
    // The default green 0xFF15851B has saturation about 0.73 and lightness about 0.30, so it is
    // not neutral and its hue of about 123 degrees is used. White has lightness 1 and is neutral.
    const bool neutral = s < 0.08 || l < 0.12 || l > 0.92;
    const double tintHue = neutral ? 0 : h;

    UiThemeColors c;
    c.base = base;
    if (brightness == UiThemeBrightness::light) {
        // The tint's saturation; at 0 the hsl calls below give plain greys, so neutral bases need
        // no separate formulas.
        const double t = neutral ? 0 : 0.62;
        c.buttons = neutral ? grey(0.18) : hsl(h, 0.70, 0.42);
        c.appBackground = grey(0.97);
        c.topbarBackground = base;
        c.sidebarActive = grey(0.90);
        c.gridHeaderBackground = grey(0.92);
        c.gridStripe = grey(0.955);
        c.gridSelected = hsl(tintHue, t, 0.84);
        c.gridGroupBackground = grey(0.91);
    } else {
        const double t = neutral ? 0 : 0.35;
        c.buttons = neutral ? grey(0.85) : hsl(h, 0.55, 0.60);
        c.appBackground = hsl(tintHue, t, 0.12);
        // A neutral base gets a slightly darker bar than the 0.18 used for a tinted one.
        c.topbarBackground = neutral ? grey(0.16) : hsl(h, 0.45, 0.18);
        c.sidebarActive = hsl(tintHue, t, 0.18);
        c.gridHeaderBackground = hsl(tintHue, t, 0.20);
        c.gridStripe = hsl(tintHue, t, 0.16);
        c.gridSelected = hsl(tintHue, t, 0.28);
        c.gridGroupBackground = hsl(tintHue, t, 0.22);
    }
    // Every derived colour is plain RGB, whatever model it was built in.
    for (QColor* colour : {&c.buttons, &c.appBackground, &c.topbarBackground, &c.sidebarActive, &c.gridHeaderBackground,
                           &c.gridStripe, &c.gridSelected, &c.gridGroupBackground})
        *colour = QColor::fromRgba(colour->rgba());
    // QColor equality also compares the colour model, so a base given as HSL would differ from the
    // same colour read back from storage as RGB.
    c.base = QColor::fromRgba(base.rgba());
    return c;
}

// Returns a reference into this state, so it must not be kept after the state is gone or replaced.
const UiThemeColors& UiThemeState::current(bool appThemeIsDark) const {
    if (mode == UiThemeMode::dark || (mode == UiThemeMode::automatic && appThemeIsDark)) return dark;
    return light;
}
