// The Windows host program: prepares the process, creates the main window
// with the app's view inside and runs the message loop until it closes.
#include "engine_library.h"
#include "engine_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

namespace {

int runnerEntry(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Started from a console, write to it; started from the desktop, write
    // nowhere unless a debugger wants to see the output.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) openDebugConsole();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineLibrary engine;
    if (!engine.load()) return 1;
    EngineWindow window(engine, collectCommandLineArguments());
    if (!window.createWindow(L"Brelloquin", POINT{10, 10}, SIZE{1280, 720})) return 1;
    window.quitWhenClosed(true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::CoUninitialize();
    return 0;
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* commandLine, int showCommand) {
    return runnerEntry(instance, previous, commandLine, showCommand);
}
