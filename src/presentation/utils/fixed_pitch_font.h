#pragma once

#include <QFont>

// The font of code and log views: the system's fixed font when it really is
// fixed-pitch, else the first installed family of a short list of monospace
// fonts, else whatever the Monospace and TypeWriter hints resolve to.
// Some font sets map the system fixed font to a proportional family, so the
// resolved font is checked with QFontInfo rather than trusted.
// `pointSize` replaces the font's size when positive. UI thread only.
QFont fixedPitchFont(int pointSize = -1);
