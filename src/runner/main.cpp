// The host program: starts Qt, creates the main window hidden, loads the app
// library from the data folder beside the executable and hands it the window.
#include "runner/app_library.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brelloquin"));
    QApplication::setApplicationName(QStringLiteral("Brelloquin"));

    QMainWindow window;
    window.resize(1280, 720);
    window.move(10, 10);

    AppLibrary app(AppLibrary::pathFor(QApplication::applicationDirPath()));
    if (!app.start(&window)) {
        std::fprintf(stderr, "brelloquin: %s\n", qPrintable(app.errorString()));
        return 1;
    }
    return application.exec();
}
