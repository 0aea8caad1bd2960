// The main of the tests of the floors below presentation: a QCoreApplication,
// so nothing there can come to need a screen or the widgets.
#include "support/run_all_tests.h"

int main(int argc, char** argv) { return runAllTests<QCoreApplication>(argc, argv); }
