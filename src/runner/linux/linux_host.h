#pragma once

#include <QString>
#include <QStringList>

class HostWindow;

// The Linux host program, run inside an existing QApplication: loads the
// app library from the data folder beside the executable, creates the main
// window "Brelloquin" hidden at (10, 10) with 1280 x 720, runs the event
// loop until the window closes and returns the exit code: 0, or 1 when the
// library or the window cannot be created.
int runLinuxHost(const QString& executableDir, const QStringList& arguments);

// The main window as the host program opens it: titled "Brelloquin", at
// (10, 10) with 1280 x 720, the app started in it; the window shows itself
// once the app has drawn its first frame. False when the app's view could
// not be created.
bool openLinuxHostWindow(HostWindow& window);
