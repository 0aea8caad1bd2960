#include "main/app_main.h"

#include <QMainWindow>

bool brelloquin_app_start(QMainWindow* window) {
    if (!window) return false;
    window->setWindowTitle(QStringLiteral("Brelloquin"));
    window->resize(1280, 720);
    window->setMinimumSize(460, 620);
    window->show();
    return true;
}
