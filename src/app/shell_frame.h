#pragma once

#include "presentation/features/shell/shell_page.h"

class AppState;

// What the frame of a screen reads and calls: the app's open database,
// palette, builder mode and reference check, router, update check, settings
// dialog, user guide and the entity browser's published controller.
ShellPage::Options shellPageOptions(AppState& state);

// The page framed by a ShellPage over the app's state; the top bar follows
// the router's location.
ShellPage* framedPage(AppState& state, QWidget* page);
