// The exported embedding interface over ViewController.
#define BRELLOQUIN_ENGINE_BUILD
#include "main/brelloquin_engine.h"

#include "app/app_style.h"
#include "main/view_controller.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

// The handle a host holds: C code sees only an opaque pointer, while the C++ ViewController lives
// inside it and ends with it.
struct BrelloquinViewController {
    explicit BrelloquinViewController(QSize size) : controller(size) {}
    ViewController controller;
};

namespace {

// A host without Qt of its own (the Windows host) gets the toolkit started
// here, once per process; it lives until the process ends.
void ensureApplication(const BrelloquinEngineProject* project) {
    // An application made by a Qt host or by an earlier call is kept, so the static lists below
    // are filled at most once.
    if (QCoreApplication::instance()) return;
    // QApplication keeps referring to argc and argv for as long as it lives, so they and the bytes
    // behind them must be static.
    static std::vector<QByteArray> storage;
    static std::vector<char*> argv;
    static int argc = 0;
    storage.emplace_back("Brelloquin");
    for (int i = 0; project && i < project->argument_count; ++i) storage.emplace_back(project->arguments[i]);
    // Pointers are taken only once the list is complete. With two project arguments argc becomes 3
    // and argv has four entries, the last one null.
    for (QByteArray& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    argc = int(storage.size());
    new QApplication(argc, argv.data());
}

}  // namespace

extern "C" {

BrelloquinViewController* BrelloquinViewControllerCreate(int width, int height,
                                                         const BrelloquinEngineProject* project) {
    // A C++ exception must not cross the C interface, so a standard exception ends as the message
    // and a null result.
    try {
        if (width <= 0 || height <= 0) throw std::invalid_argument("A view needs a size");
        ensureApplication(project);
        // A host that has already set an organization name keeps both of its names.
        if (QCoreApplication::organizationName().isEmpty()) {
            QCoreApplication::setOrganizationName(QStringLiteral("Brelloquin"));
            QCoreApplication::setApplicationName(QStringLiteral("Brelloquin"));
        }
        // The style belongs to the whole application, so a second view finds it in place; setStyle
        // takes ownership of the new one.
        if (!qobject_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
        return new BrelloquinViewController(QSize(width, height));
    } catch (const std::exception&) {
    }
    std::fputs("Failed to create view controller.\n", stderr);
    return nullptr;
}

void BrelloquinViewControllerDestroy(BrelloquinViewController* controller) { delete controller; }

void* BrelloquinViewControllerGetNativeWindow(BrelloquinViewController* controller) {
    return controller ? controller->controller.view() : nullptr;
}

bool BrelloquinViewControllerHandleTopLevelMessage(BrelloquinViewController*, void*, uint32_t, uintptr_t, intptr_t,
                                                   intptr_t*) {
    // The app's widgets live in the toolkit's own windows and receive their
    // events from it; nothing of the host's window procedure is taken over.
    return false;
}

void BrelloquinViewControllerSetNextFrameCallback(BrelloquinViewController* controller, BrelloquinVoidCallback callback,
                                                  void* user_data) {
    if (!controller) return;
    // Wrapping a null callback would make the next frame call a null pointer, so it clears the
    // waiting one instead.
    if (!callback) {
        controller->controller.setNextFrameCallback(nullptr);
        return;
    }
    // Only the pointer is captured: user_data must stay valid until the callback has run, been
    // replaced or been dropped with the controller.
    controller->controller.setNextFrameCallback([callback, user_data] { callback(user_data); });
}

void BrelloquinViewControllerForceRedraw(BrelloquinViewController* controller) {
    if (controller) controller->controller.forceRedraw();
}

uint32_t BrelloquinGetDpiForMonitor(void* monitor) {
    const QScreen* screen = monitor ? static_cast<QScreen*>(monitor) : QGuiApplication::primaryScreen();
    if (!screen) return 96;
    // A ratio of 1.25 gives 120 and 1.5 gives 144.
    return uint32_t(std::lround(96.0 * screen->devicePixelRatio()));
}

}  // extern "C"
