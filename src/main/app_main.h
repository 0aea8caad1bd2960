#pragma once

#include <QtGlobal>

class QMainWindow;

// The app library's one entry point, resolved by the host program after it
// has started Qt and created the main window (hidden). The app builds its UI
// into the window and shows it; the host then runs the event loop.
// Returns false when the app could not start.
extern "C" Q_DECL_EXPORT bool brelloquin_app_start(QMainWindow* window);

// The name the host resolves.
inline constexpr char kBrelloquinAppEntryPoint[] = "brelloquin_app_start";
