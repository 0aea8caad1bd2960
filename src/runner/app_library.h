#pragma once

#include <QLibrary>
#include <QString>

class QMainWindow;

// The app deliverable (data/app.so beside the host executable), loaded at
// start and kept loaded for the life of the process.
class AppLibrary {
public:
    // The library's path for a host executable in `executableDir`.
    static QString pathFor(const QString& executableDir);

    explicit AppLibrary(const QString& path);
    // Loads the library and calls its entry point with the main window.
    // On failure returns false and leaves the reason in errorString().
    bool start(QMainWindow* window);
    QString errorString() const { return m_error; }

private:
    QLibrary m_library;
    QString m_error;
};
