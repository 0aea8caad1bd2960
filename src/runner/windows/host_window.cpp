/*
 * Creates a top-level window, routes its messages to a C++ object and keeps an embedded child
 * window filling the client area. createWindow hands the object to windowProcedure through
 * CreateWindowExW; the pointer is kept in the window's user data, and later messages go to the
 * virtual handleMessage. Destruction can start in destroyWindow or with WM_DESTROY, and each leads
 * into the other, with m_window showing whether a window is left to destroy. The objects share one
 * window class, and a count of them decides when it is unregistered.
 */
#include "host_window.h"

#include "resource.h"

#include <dwmapi.h>

namespace {

constexpr wchar_t kWindowClassName[] = L"BRELLOQUIN_HOST_WINDOW";
constexpr LONG kMinimumWidth = 460;
constexpr LONG kMinimumHeight = 620;
// DWMWA_USE_IMMERSIVE_DARK_MODE, missing from older SDK headers.
constexpr DWORD kUseImmersiveDarkMode = 20;

// Windows 10 1607 and later scale the non-client area on request; older
// systems lack the function.
void enableNonClientDpiScaling(HWND window) {
    // Looked up at run time because a direct import would keep the program from starting on
    // systems without the function.
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    ::FreeLibrary(user32);
}

// Truncates: at 120 DPI the scale is 1.25, so 10 becomes 12.5 and then 12.
int scaled(LONG value, double scale) { return int(value * scale); }

}  // namespace

int HostWindow::s_liveWindows = 0;
bool HostWindow::s_classRegistered = false;

HostWindow::HostWindow(BrelloquinGetDpiForMonitorFn dpiForMonitor) : m_dpiForMonitor(dpiForMonitor) { ++s_liveWindows; }

HostWindow::~HostWindow() {
    // Lowered first so that destroyWindow sees zero for the last object. During this destructor
    // onWindowDestroyed resolves to the version of this class, so a derived class must do its
    // cleanup in its own destructor.
    --s_liveWindows;
    destroyWindow();
}

void HostWindow::registerWindowClass() {
    if (s_classRegistered) return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &HostWindow::windowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = kWindowClassName;
    ::RegisterClassW(&windowClass);
    s_classRegistered = true;
}

bool HostWindow::createWindow(const std::wstring& title, POINT origin, SIZE size) {
    destroyWindow();
    registerWindowClass();

    HMONITOR monitor = ::MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = m_dpiForMonitor ? m_dpiForMonitor(monitor) : 96;
    const double scale = dpi / 96.0;

    // WM_NCCREATE arrives before this call returns and sets m_window, so onWindowCreated can
    // already use clientArea and embedChildContent.
    HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                    scaled(origin.y, scale), scaled(size.cx, scale), scaled(size.cy, scale), nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window) return false;
    applyTitleBarTheme(window);
    return onWindowCreated();
}

void HostWindow::destroyWindow() {
    // Runs even without a window, and a second time through WM_DESTROY when DestroyWindow is
    // called below, so overrides must tolerate repeated calls.
    onWindowDestroyed();
    if (m_window) {
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    // While another HostWindow object exists the class stays registered, as it does when
    // createWindow replaces this object's window.
    if (s_liveWindows == 0 && s_classRegistered) {
        ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
        s_classRegistered = false;
    }
}

RECT HostWindow::clientArea() const {
    RECT area{};
    ::GetClientRect(m_window, &area);
    return area;
}

void HostWindow::embedChildContent(HWND content) {
    m_childContent = content;
    ::SetParent(content, m_window);
    const RECT area = clientArea();
    ::MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ::SetFocus(m_childContent);
}

// ShowWindow reports whether the window was visible before, so showing a hidden window returns
// false.
bool HostWindow::makeVisible() { return ::ShowWindow(m_window, SW_SHOWNORMAL); }

LRESULT CALLBACK HostWindow::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientDpiScaling(window);
        static_cast<HostWindow*>(create->lpCreateParams)->m_window = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages that precede WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no object here
    // and get the default handling.
    if (auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->handleMessage(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared first so that destroyWindow does not call DestroyWindow on a window already
        // being destroyed.
        m_window = nullptr;
        destroyWindow();
        if (m_quitWhenClosed) ::PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (m_childContent) {
            const RECT area = clientArea();
            ::MoveWindow(m_childContent, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_childContent) ::SetFocus(m_childContent);
        return 0;
    case WM_GETMINMAXINFO: {
        // Physical pixels at every DPI, deliberately not scaled.
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = kMinimumWidth;
        info->ptMinTrackSize.y = kMinimumHeight;
        return 0;
    }
    case WM_DPICHANGED: {
        // The system's suggested rectangle already fits the new DPI; the resulting size change
        // raises WM_SIZE, which refits the child.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED: applyTitleBarTheme(window); return 0;
    // WM_NCDESTROY follows WM_DESTROY, when m_window is already null, hence the fallback to the
    // parameter.
    default: return ::DefWindowProcW(m_window ? m_window : window, message, wparam, lparam);
    }
}

void applyTitleBarTheme(HWND window) {
    DWORD lightTheme = 1;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS) return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}
