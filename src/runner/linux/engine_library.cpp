#include "runner/linux/engine_library.h"

#include <QDir>

QString EngineLibrary::pathFor(const QString& executableDir) {
    return QDir(executableDir).filePath(QStringLiteral("data/app.so"));
}

EngineLibrary::EngineLibrary(const QString& path) : m_library(path) {}

template <typename Fn>
bool EngineLibrary::resolve(Fn& target, const char* name) {
    target = reinterpret_cast<Fn>(m_library.resolve(name));
    if (!target) m_error = m_library.errorString();
    return target != nullptr;
}

bool EngineLibrary::load() {
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    return resolve(create, BRELLOQUIN_VIEW_CONTROLLER_CREATE) && resolve(destroy, BRELLOQUIN_VIEW_CONTROLLER_DESTROY) &&
           resolve(nativeWindow, BRELLOQUIN_VIEW_CONTROLLER_GET_NATIVE_WINDOW) &&
           resolve(handleTopLevelMessage, BRELLOQUIN_VIEW_CONTROLLER_HANDLE_TOP_LEVEL_MESSAGE) &&
           resolve(setNextFrameCallback, BRELLOQUIN_VIEW_CONTROLLER_SET_NEXT_FRAME_CALLBACK) &&
           resolve(forceRedraw, BRELLOQUIN_VIEW_CONTROLLER_FORCE_REDRAW);
}
