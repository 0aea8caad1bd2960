// The Linux host program: Qt supplies the top-level window and the event
// loop here, as the Win32 API does for the Windows host; the app itself is
// reached only through its embedding interface.
#include "runner/linux/linux_host.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    return runLinuxHost(QApplication::applicationDirPath(), arguments);
}
