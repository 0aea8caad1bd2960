/*
 * Runs the app's view inside a native host window: the controller is created with the window, sees
 * its messages first and is destroyed with it.
 */
#include "engine_window.h"

#include "engine_library.h"

#include <utility>

EngineWindow::EngineWindow(EngineLibrary& engine, std::vector<std::string> arguments)
    : HostWindow(engine.dpiForMonitor), m_engine(engine), m_arguments(std::move(arguments)) {}

// Called here because the base destructor can no longer reach this class's version, which releases
// the controller.
EngineWindow::~EngineWindow() { onWindowDestroyed(); }

bool EngineWindow::onWindowCreated() {
    if (!HostWindow::onWindowCreated()) return false;
    onWindowDestroyed();

    std::vector<const char*> argv;
    // These pointers borrow from m_arguments, which must not change before the create call
    // returns.
    for (const std::string& argument : m_arguments) argv.push_back(argument.c_str());
    const BrelloquinEngineProject project{int(argv.size()), argv.data()};
    const RECT frame = clientArea();
    m_controller = m_engine.create(frame.right - frame.left, frame.bottom - frame.top, &project);
    if (!m_controller) return false;
    HWND view = static_cast<HWND>(m_engine.nativeWindow(m_controller));
    if (!view) return false;

    embedChildContent(view);
    // Set before the redraw is forced, so that the first frame finds the callback that shows the
    // window.
    m_engine.setNextFrameCallback(m_controller, &EngineWindow::showOnFirstFrame, this);
    m_engine.forceRedraw(m_controller);
    return true;
}

void EngineWindow::showOnFirstFrame(void* window) { static_cast<EngineWindow*>(window)->makeVisible(); }

void EngineWindow::onWindowDestroyed() {
    // The member is cleared first, so messages sent during the teardown go straight to the base
    // handler.
    if (m_controller) m_engine.destroy(std::exchange(m_controller, nullptr));
    HostWindow::onWindowDestroyed();
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (m_controller) {
        intptr_t result = 0;
        if (m_engine.handleTopLevelMessage(m_controller, window, message, wparam, lparam, &result)) return result;
    }
    return HostWindow::handleMessage(window, message, wparam, lparam);
}
