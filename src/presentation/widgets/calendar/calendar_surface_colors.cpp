/*
 * Builds the calendar's colours in two steps: a palette is mapped to a scheme, and the scheme to
 * the surface colours. The light theme uses mostly fixed colours and takes only the cell fill and
 * the texts from the scheme, while the dark one takes more from it and falls back where an
 * optional role is empty.
 */
#include "presentation/widgets/calendar/calendar_surface_colors.h"

CalendarThemeScheme CalendarThemeScheme::fromPalette(const QPalette& palette) {
    CalendarThemeScheme scheme;
    scheme.surface = palette.color(QPalette::Window);
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light; this choice selects
    // the branch in forScheme.
    scheme.dark = scheme.surface.lightness() < 128;
    scheme.onSurface = palette.color(QPalette::WindowText);
    scheme.onBackground = scheme.onSurface;
    scheme.onSurfaceVariant = palette.color(QPalette::PlaceholderText);
    scheme.outlineVariant = palette.color(QPalette::Mid);
    scheme.surfaceContainerLow = palette.color(QPalette::Base);
    scheme.surfaceContainerHighest = palette.color(QPalette::AlternateBase);
    return scheme;
}

CalendarSurfaceColors CalendarSurfaceColors::forScheme(const CalendarThemeScheme& s) {
    const auto c = [](QRgb rgb) { return QColor::fromRgba(rgb); };
    const auto faded = [](QColor colour, double opacity) {
        // Scales the alpha the colour already has: at 0.64 an opaque colour ends at 0.64, a
        // half-transparent one at 0.32.
        colour.setAlphaF(float(colour.alphaF() * opacity));
        return colour;
    };
    CalendarSurfaceColors colors;
    colors.text = s.onSurface;
    colors.mutedText = s.onSurfaceVariant.value_or(s.onSurface);
    if (!s.dark) {
        colors.headerFill = c(0xFFF8F9FC);
        colors.cellFill = s.surface;
        colors.secondDateFill = c(0xFFF7F8FB);
        colors.accentFill = c(0xFFEAF8E8);
        colors.border = c(0xFFE2E5EE);
        colors.accentBorder = c(0xFF8BCF8B);
        colors.accentText = c(0xFF1F6B2A);
        colors.faintText = faded(colors.mutedText, 0.64);
        colors.outsideWorkFill = c(0xFFFFFBEB);
        colors.outsideWorkAccent = c(0xFFF4D27A);
        colors.badgeFill = c(0xFFEFF4FF);
        return colors;
    }
    // An empty container role falls back to the plain surface; fromPalette does not assign this
    // one.
    colors.headerFill = s.surfaceContainerLowest.value_or(s.surface);
    colors.cellFill = s.surfaceContainerLow.value_or(s.surface);
    colors.secondDateFill = s.surfaceContainerHighest.value_or(s.surface);
    colors.accentFill = c(0xFF17331C);
    // The fallback here is the foreground colour, because a border in the surface colour would not
    // show.
    colors.border = s.outlineVariant.value_or(s.onBackground);
    colors.accentBorder = c(0xFF4C8F55);
    colors.accentText = c(0xFFDDF7DF);
    colors.faintText = faded(colors.mutedText, 0.62);
    colors.outsideWorkFill = c(0xFF332A12);
    colors.outsideWorkAccent = c(0xFF7B6424);
    colors.badgeFill = c(0xFF1B2A44);
    return colors;
}
