// The shared main of every test binary: a QApplication on the offscreen
// platform, so widget tests drive real widgets without a display.
#include <QApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("BrelloquinTests"));
    QApplication::setApplicationName(QStringLiteral("BrelloquinTests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running ends, and the pool's threads exit, before the
    // leak checker looks: a thread still exiting at that moment holds
    // per-thread library state (OpenSSL's) that would count as leaked.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
