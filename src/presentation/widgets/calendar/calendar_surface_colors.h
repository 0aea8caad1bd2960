#pragma once

#include <QColor>
#include <QPalette>

#include <optional>

// The colours of the theme that the calendar surfaces derive from. The
// container and variant colours may be absent; the palette then falls back
// to the plainer ones.
struct CalendarThemeScheme {
    bool dark = false;
    QColor surface;
    QColor onSurface;
    std::optional<QColor> onSurfaceVariant;
    std::optional<QColor> outlineVariant;
    QColor onBackground;
    std::optional<QColor> surfaceContainerLowest;
    std::optional<QColor> surfaceContainerLow;
    std::optional<QColor> surfaceContainerHighest;

    // The scheme of the app's theme palette: dark when the window is dark;
    // the window as surface, its text as on-surface and on-background, the
    // placeholder text as on-surface-variant, the mid colour as outline
    // variant, the field colour as the low container and the alternate base
    // as the highest; the palette has no lowest container.
    static CalendarThemeScheme fromPalette(const QPalette& palette);
};

// The surface palette of every calendar view: cells, headers, today, other
// dates, the outside-working-time sections and badges.
struct CalendarSurfaceColors {
    QColor headerFill;
    QColor cellFill;
    QColor secondDateFill;
    QColor accentFill;
    QColor border;
    QColor accentBorder;
    QColor text;
    QColor accentText;
    QColor mutedText;
    QColor faintText;
    QColor outsideWorkFill;
    QColor outsideWorkAccent;
    QColor badgeFill;

    static CalendarSurfaceColors forScheme(const CalendarThemeScheme& scheme);
    static CalendarSurfaceColors fromPalette(const QPalette& palette) {
        return forScheme(CalendarThemeScheme::fromPalette(palette));
    }

    bool operator==(const CalendarSurfaceColors&) const = default;
};
