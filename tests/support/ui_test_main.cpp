// The main of the UI test binaries: a QApplication on the offscreen
// platform, so widget tests drive real widgets without a display.
#include "support/run_all_tests.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runAllTests<QApplication>(argc, argv);
}
