#pragma once

#include "main/brelloquin_engine.h"

#include <QLibrary>
#include <QString>

// The app library's embedding interface, loaded at run time from
// data/app.so beside the host executable and kept loaded for the life of
// the process.
class EngineLibrary : public BrelloquinEngineFunctions {
public:
    // The library's path for a host executable in `executableDir`.
    static QString pathFor(const QString& executableDir);

    explicit EngineLibrary(const QString& path);

    // Loads the library and resolves every function of the interface. On
    // failure returns false and leaves the reason in errorString().
    bool load();
    QString errorString() const { return m_error; }

private:
    template <typename Fn>
    bool resolve(Fn& target, const char* name);

    QLibrary m_library;
    QString m_error;
};
