/*
 * Finds the app library from the executable's own path, loads it and fills the inherited function
 * table.
 */
#include "engine_library.h"

namespace {

// The data folder's app library beside this executable.
std::wstring appLibraryPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return L"data\\app.so";
        // A length equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps the last separator. Without one, npos + 1 wraps to 0 and the path becomes relative.
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + L"data\\app.so";
}

}  // namespace

template <typename Fn>
bool EngineLibrary::resolve(Fn& target, const char* name) {
    target = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
    return target != nullptr;
}

bool EngineLibrary::load() {
    m_module = ::LoadLibraryW(appLibraryPath().c_str());
    if (!m_module) return false;
#define BRELLOQUIN_RESOLVE(member, name) &&resolve(member, name)
    // The expanded chain stops at the first function that is not found.
    return true BRELLOQUIN_ENGINE_FUNCTIONS(BRELLOQUIN_RESOLVE);
#undef BRELLOQUIN_RESOLVE
}
