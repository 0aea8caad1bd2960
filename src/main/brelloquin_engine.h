/* The embedding interface of the app library (data/app.so), the only thing
 * the host programs know of the app. Plain C, so that a host needs neither
 * Qt nor the app's headers; hosts load the library at run time and resolve
 * these functions by name.
 *
 * Every function is called on the thread that created the view controller
 * (the host's main thread), which also runs the event loop.
 */
#ifndef BRELLOQUIN_ENGINE_H
#define BRELLOQUIN_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(BRELLOQUIN_ENGINE_BUILD)
#define BRELLOQUIN_ENGINE_API __declspec(dllexport)
#else
#define BRELLOQUIN_ENGINE_API __declspec(dllimport)
#endif
#else
#define BRELLOQUIN_ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What the engine is started with: the program's arguments (UTF-8, without
 * the program's path), which the app receives and does not use. The
 * toolkit's data (assets, ICU data) is linked into the library itself. */
typedef struct BrelloquinEngineProject {
    int argument_count;
    const char* const* arguments;
} BrelloquinEngineProject;

typedef struct BrelloquinViewController BrelloquinViewController;
typedef void (*BrelloquinVoidCallback)(void* user_data);

/* Starts the engine (when the process has none yet) and creates the app's
 * view at width x height logical pixels; the app's entry point runs from
 * the event loop once the host has embedded the view. Returns NULL on
 * failure, after writing "Failed to create view controller." to the error
 * stream. The caller owns the controller. */
BRELLOQUIN_ENGINE_API BrelloquinViewController* BrelloquinViewControllerCreate(int width, int height,
                                                                               const BrelloquinEngineProject* project);

/* Shuts the view and the app down and frees the controller; NULL is
 * allowed. */
BRELLOQUIN_ENGINE_API void BrelloquinViewControllerDestroy(BrelloquinViewController* controller);

/* The view's native child window, to be embedded into the host's main
 * window: an HWND on Windows; on other systems the QWidget* of the view,
 * which the host reparents into its window. */
BRELLOQUIN_ENGINE_API void* BrelloquinViewControllerGetNativeWindow(BrelloquinViewController* controller);

/* Gives the engine the first chance at a message of the host's top-level
 * window. Returns true, with the result in *result, when the engine handled
 * it; false leaves the message to the host. */
BRELLOQUIN_ENGINE_API bool BrelloquinViewControllerHandleTopLevelMessage(BrelloquinViewController* controller,
                                                                         void* window, uint32_t message,
                                                                         uintptr_t wparam, intptr_t lparam,
                                                                         intptr_t* result);

/* Runs callback(user_data) once, after the view has next drawn a frame. A
 * later call replaces a callback that has not run yet. */
BRELLOQUIN_ENGINE_API void BrelloquinViewControllerSetNextFrameCallback(BrelloquinViewController* controller,
                                                                        BrelloquinVoidCallback callback,
                                                                        void* user_data);

/* Makes the view draw a frame soon, even while the host's window is still
 * hidden. */
BRELLOQUIN_ENGINE_API void BrelloquinViewControllerForceRedraw(BrelloquinViewController* controller);

/* The dots per inch of a monitor (96 at a scale of 100 %): an HMONITOR on
 * Windows; elsewhere a QScreen*, NULL meaning the primary screen. */
BRELLOQUIN_ENGINE_API uint32_t BrelloquinGetDpiForMonitor(void* monitor);

/* The names hosts resolve, and the function types behind them. */
#define BRELLOQUIN_VIEW_CONTROLLER_CREATE "BrelloquinViewControllerCreate"
#define BRELLOQUIN_VIEW_CONTROLLER_DESTROY "BrelloquinViewControllerDestroy"
#define BRELLOQUIN_VIEW_CONTROLLER_GET_NATIVE_WINDOW "BrelloquinViewControllerGetNativeWindow"
#define BRELLOQUIN_VIEW_CONTROLLER_HANDLE_TOP_LEVEL_MESSAGE "BrelloquinViewControllerHandleTopLevelMessage"
#define BRELLOQUIN_VIEW_CONTROLLER_SET_NEXT_FRAME_CALLBACK "BrelloquinViewControllerSetNextFrameCallback"
#define BRELLOQUIN_VIEW_CONTROLLER_FORCE_REDRAW "BrelloquinViewControllerForceRedraw"
#define BRELLOQUIN_GET_DPI_FOR_MONITOR "BrelloquinGetDpiForMonitor"

typedef BrelloquinViewController* (*BrelloquinViewControllerCreateFn)(int, int, const BrelloquinEngineProject*);
typedef void (*BrelloquinViewControllerDestroyFn)(BrelloquinViewController*);
typedef void* (*BrelloquinViewControllerGetNativeWindowFn)(BrelloquinViewController*);
typedef bool (*BrelloquinViewControllerHandleTopLevelMessageFn)(BrelloquinViewController*, void*, uint32_t, uintptr_t,
                                                                intptr_t, intptr_t*);
typedef void (*BrelloquinViewControllerSetNextFrameCallbackFn)(BrelloquinViewController*, BrelloquinVoidCallback,
                                                               void*);
typedef void (*BrelloquinViewControllerForceRedrawFn)(BrelloquinViewController*);
typedef uint32_t (*BrelloquinGetDpiForMonitorFn)(void*);

/* The whole interface as a host holds it after loading the library. */
typedef struct BrelloquinEngineFunctions {
    BrelloquinViewControllerCreateFn create;
    BrelloquinViewControllerDestroyFn destroy;
    BrelloquinViewControllerGetNativeWindowFn nativeWindow;
    BrelloquinViewControllerHandleTopLevelMessageFn handleTopLevelMessage;
    BrelloquinViewControllerSetNextFrameCallbackFn setNextFrameCallback;
    BrelloquinViewControllerForceRedrawFn forceRedraw;
    BrelloquinGetDpiForMonitorFn dpiForMonitor;
} BrelloquinEngineFunctions;

/* X(member of BrelloquinEngineFunctions, exported name), for each function. */
#define BRELLOQUIN_ENGINE_FUNCTIONS(X)                                            \
    X(create, BRELLOQUIN_VIEW_CONTROLLER_CREATE)                                  \
    X(destroy, BRELLOQUIN_VIEW_CONTROLLER_DESTROY)                                \
    X(nativeWindow, BRELLOQUIN_VIEW_CONTROLLER_GET_NATIVE_WINDOW)                 \
    X(handleTopLevelMessage, BRELLOQUIN_VIEW_CONTROLLER_HANDLE_TOP_LEVEL_MESSAGE) \
    X(setNextFrameCallback, BRELLOQUIN_VIEW_CONTROLLER_SET_NEXT_FRAME_CALLBACK)   \
    X(forceRedraw, BRELLOQUIN_VIEW_CONTROLLER_FORCE_REDRAW)                       \
    X(dpiForMonitor, BRELLOQUIN_GET_DPI_FOR_MONITOR)

#ifdef __cplusplus
}
#endif

#endif
