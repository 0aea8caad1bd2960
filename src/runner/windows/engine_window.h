#pragma once

#include "host_window.h"

#include <string>
#include <vector>

class EngineLibrary;

// The main window: hosts the app's view, created through the app library's
// embedding interface, and shows itself once the view has drawn its first
// frame.
class EngineWindow : public HostWindow {
public:
    // The library must stay loaded while the window lives.
    EngineWindow(EngineLibrary& engine, std::vector<std::string> arguments);
    ~EngineWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    static void showOnFirstFrame(void* window);

    EngineLibrary& m_engine;
    std::vector<std::string> m_arguments;
    BrelloquinViewController* m_controller = nullptr;
};
