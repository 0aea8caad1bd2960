#pragma once

#include "main/brelloquin_engine.h"

#include <windows.h>

#include <string>

// A top-level window that embeds one child window (the app's view). It
// enforces the minimum size of 460 x 620 physical pixels, follows DPI
// changes, and colours its title bar after the user's light or dark app
// theme.
class HostWindow {
public:
    // The DPI source for the monitor the window is created on.
    explicit HostWindow(BrelloquinGetDpiForMonitorFn dpiForMonitor);
    virtual ~HostWindow();

    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Creates the window hidden: title, origin and size in logical pixels,
    // scaled by the DPI of the monitor nearest the origin. A window this
    // object already had is destroyed first. False when no window could be
    // made or onWindowCreated refused.
    bool createWindow(const std::wstring& title, POINT origin, SIZE size);
    void destroyWindow();
    RECT clientArea() const;
    // Makes `content` a child filling the client area, with the focus.
    void embedChildContent(HWND content);
    bool makeVisible();
    // Posts the quit message (code 0) once the window is destroyed.
    void quitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
    HWND handle() const { return m_window; }

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void registerWindowClass();

    bool m_quitWhenClosed = false;
    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
    BrelloquinGetDpiForMonitorFn m_dpiForMonitor;

    static int s_liveWindows;
    static bool s_classRegistered;
};

// Sets the window's dark title bar from the current user's
// AppsUseLightTheme; leaves it alone when the value cannot be read.
void applyTitleBarTheme(HWND window);
