/*
 * Derives a whole theme from one seed colour. schemeFor turns the seed into nine tones for the
 * chosen brightness; paletteFor and styleSheetFor then spread those tones, together with the
 * unaltered seed, over Qt's palette roles and the rules for cards and buttons. buildAppTheme runs
 * these steps in that order and keeps no state, so equal input gives an equal theme.
 */
#include "app/app_theme.h"

namespace {

// A tone of the seed's hue: lightness from 0 (black) to 100 (white), with
// the seed's saturation scaled (neutral surfaces keep only a tint of it).
QColor tone(const QColor& seed, int lightness, double saturationScale = 1.0) {
    const QColor hsl = seed.toHsl();
    const double saturation = std::clamp(double(hsl.hslSaturationF()) * saturationScale, 0.0, 1.0);
    // A grey seed reports hue -1, which is outside fromHslF's range, so it is raised to 0; at
    // saturation 0 the hue has no effect. For example, lightness 98 and scale 0.08 on a seed of
    // saturation 0.5 give lightness 0.98 and saturation 0.04. The seed's alpha is not carried
    // over.
    return QColor::fromHslF(std::max(double(hsl.hslHueF()), 0.0), saturation, lightness / 100.0).toRgb();
}

// HexArgb writes alpha first, as #AARRGGBB, the order Qt style sheets read, so a translucent seed
// keeps its transparency.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

struct Scheme {
    // `field` fills text fields, check boxes and lists. In the dark scheme it
    // is a step above the window: the style draws their frames darker than
    // the window, which on a near-black window would leave them unseen.
    QColor primary, onPrimary, surface, field, surfaceContainer, onSurface, onSurfaceVariant, outline, disabled;
};

// The values go to Scheme's fields by position, and all nine are QColor: a swapped pair still
// compiles and shows only as wrong colours.
Scheme schemeFor(const QColor& seed, UiThemeBrightness brightness) {
    if (brightness == UiThemeBrightness::light) {
        return {tone(seed, 40),       tone(seed, 100),      tone(seed, 98, 0.08),
                tone(seed, 98, 0.08), tone(seed, 94, 0.12), tone(seed, 10, 0.1),
                tone(seed, 30, 0.15), tone(seed, 50, 0.15), tone(seed, 70, 0.05)};
    }
    return {tone(seed, 80),      tone(seed, 20),       tone(seed, 6, 0.08),  tone(seed, 10, 0.1), tone(seed, 12, 0.12),
            tone(seed, 90, 0.1), tone(seed, 80, 0.15), tone(seed, 60, 0.15), tone(seed, 40, 0.05)};
}

QPalette paletteFor(const Scheme& s, const QColor& buttons) {
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.field);
    p.setColor(QPalette::AlternateBase, s.surfaceContainer);
    p.setColor(QPalette::ToolTipBase, s.surfaceContainer);
    p.setColor(QPalette::ToolTipText, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surfaceContainer);
    p.setColor(QPalette::ButtonText, buttons);
    p.setColor(QPalette::BrightText, s.onPrimary);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, buttons);
    p.setColor(QPalette::LinkVisited, buttons);
    p.setColor(QPalette::Mid, s.outline);
    // setColor without a group fills every group, so the disabled colours must follow the calls
    // above or be overwritten by them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, s.disabled);
    }
    return p;
}

// The arguments fill the markers by position in a single pass: %3 is the seed itself, %5 the
// disabled tone.
QString styleSheetFor(const Scheme& s, const QColor& buttons) {
    return QStringLiteral(
               "QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px; }\n"
               "QPushButton[buttonStyle=\"filled\"], QToolButton[buttonStyle=\"filled\"] {"
               " background: %3; color: %4; border: none; border-radius: 18px; padding: 8px 20px; }\n"
               "QPushButton[buttonStyle=\"outlined\"], QToolButton[buttonStyle=\"outlined\"] {"
               " background: transparent; color: %3; border: 1px solid %3; border-radius: 18px;"
               " padding: 8px 20px; }\n"
               "QPushButton[buttonStyle=\"text\"], QToolButton[buttonStyle=\"text\"] {"
               " background: transparent; color: %3; border: none; padding: 8px 12px; }\n"
               "QPushButton[buttonStyle=\"filled\"]:disabled { background: %5; color: %6; }\n"
               "QPushButton[buttonStyle=\"outlined\"]:disabled { color: %5; border-color: %5; }\n"
               "QPushButton[buttonStyle=\"text\"]:disabled { color: %5; }\n")
        .arg(css(s.surfaceContainer), css(s.outline.lighter(140)), css(buttons), css(s.onPrimary), css(s.disabled),
             css(s.surface));
}

}  // namespace

// BrelloquinApp::applyTheme drops a theme whose palette and style sheet both equal the current
// ones, so a field that can change without either of them would not take effect there.
AppTheme buildAppTheme(const UiThemeColors& palette, UiThemeBrightness brightness) {
    const Scheme scheme = schemeFor(palette.buttons, brightness);
    AppTheme theme;
    theme.brightness = brightness;
    theme.palette = paletteFor(scheme, palette.buttons);
    theme.styleSheet = styleSheetFor(scheme, palette.buttons);
    theme.primary = scheme.primary;
    theme.onPrimary = scheme.onPrimary;
    theme.iconColor = palette.buttons;
    return theme;
}
