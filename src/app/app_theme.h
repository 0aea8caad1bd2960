#pragma once

#include "app/ui_theme_state.h"

#include <QColor>
#include <QPalette>
#include <QString>

// A theme of the app: a palette and a style sheet, both generated from the
// seed colour `buttons` of a UiThemeColors palette.
//
// Widgets choose the rules that apply to them with dynamic properties:
// QFrame[card="true"] is a card (rounded corners of 16 px and a faint edge
// standing in for elevation 0.5); QPushButton/QToolButton[buttonStyle=
// "filled" | "outlined" | "text"] are the three button kinds.
struct AppTheme {
    UiThemeBrightness brightness = UiThemeBrightness::light;
    QPalette palette;
    QString styleSheet;
    QColor primary;    // the generated scheme's primary colour
    QColor onPrimary;  // text and icons on `buttons` and on primary
    QColor iconColor;  // `buttons`
};

// The colour scheme generated from the seed `buttons` at the brightness:
// tonal colours of the seed's hue (primary, surfaces, outlines), with
// filled buttons in `buttons` and on-primary text, outlined buttons with
// text and outline in `buttons`, text buttons and icons in `buttons`. The
// other role colours of the palette are not part of the theme.
AppTheme buildAppTheme(const UiThemeColors& palette, UiThemeBrightness brightness);
