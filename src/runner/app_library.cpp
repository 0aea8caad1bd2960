/*
 * Loads the app's shared library and passes the main window to its entry point, keeping a reason
 * for whichever step fails.
 */
#include "runner/app_library.h"

#include "main/app_main.h"

#include <QDir>

QString AppLibrary::pathFor(const QString& executableDir) {
    return QDir(executableDir).filePath(QStringLiteral("data/app.so"));
}

AppLibrary::AppLibrary(const QString& path) : m_library(path) {}

bool AppLibrary::start(QMainWindow* window) {
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    using EntryPoint = bool (*)(QMainWindow*);
    // Nothing checks this cast: the exported function must have exactly this signature.
    auto entry = reinterpret_cast<EntryPoint>(m_library.resolve(kBrelloquinAppEntryPoint));
    if (!entry) {
        m_error = m_library.errorString();
        return false;
    }
    if (!entry(window)) {
        m_error = QStringLiteral("The app did not start");
        return false;
    }
    return true;
}
