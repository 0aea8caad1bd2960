#pragma once

#include "main/brelloquin_engine.h"

#include <windows.h>

#include <string>

// The app library's embedding interface, loaded from data\app.so beside the
// executable and kept loaded until the process ends.
class EngineLibrary : public BrelloquinEngineFunctions {
public:
    EngineLibrary() : BrelloquinEngineFunctions{} {}

    // Loads the library and resolves every function; false when either fails.
    bool load();

private:
    template <typename Fn>
    bool resolve(Fn& target, const char* name);

    HMODULE m_module = nullptr;
};
