/*
 * Loads the engine, opens the main window and runs the event loop until it ends.
 */
#include "runner/linux/linux_host.h"

#include "runner/linux/engine_library.h"
#include "runner/linux/host_window.h"

#include <QApplication>

#include <cstdio>

bool openLinuxHostWindow(HostWindow& window) {
    return window.createWindow(QStringLiteral("Brelloquin"), QPoint(10, 10), QSize(1280, 720));
}

int runLinuxHost(const QString& executableDir, const QStringList& arguments) {
    // Declared before the window and so destroyed after it: the window's destructor still calls
    // into the engine.
    EngineLibrary engine(EngineLibrary::pathFor(executableDir));
    if (!engine.load()) {
        std::fprintf(stderr, "brelloquin: %s\n", qPrintable(engine.errorString()));
        return 1;
    }
    HostWindow window(engine, arguments);
    if (!openLinuxHostWindow(window)) return 1;
    window.quitWhenClosed(true);
    return QApplication::exec();
}
