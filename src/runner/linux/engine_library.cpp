/*
 * Loads the app library and fills the inherited function table from its exported symbols.
 */
#include "runner/linux/engine_library.h"

#include <QDir>

QString EngineLibrary::pathFor(const QString& executableDir) {
    return QDir(executableDir).filePath(QStringLiteral("data/app.so"));
}

// The braces zero the inherited members until load() fills them.
EngineLibrary::EngineLibrary(const QString& path) : BrelloquinEngineFunctions{}, m_library(path) {}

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
// Each list entry appends one `&& resolve(...)`, so loading stops at the first missing symbol and
// m_error describes that one.
#define BRELLOQUIN_RESOLVE(member, name) &&resolve(member, name)
    return true BRELLOQUIN_ENGINE_FUNCTIONS(BRELLOQUIN_RESOLVE);
#undef BRELLOQUIN_RESOLVE
}
