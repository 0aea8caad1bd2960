/*
 * Runs the Linux host within the test process, once with the built app library and once from an
 * empty folder, and checks the exit code and that no host window stays visible. The call blocks
 * while the window is open, so the window is checked from a timer started beforehand, and closing
 * it there lets the call return.
 */
#include "runner/linux/host_window.h"
#include "runner/linux/linux_host.h"
#include "support/scoped_settings_folder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The folder of the built host, whose data folder holds the app library.
QString builtHostDir() {
    return QFileInfo(QStringLiteral(BRELLOQUIN_APP_LIBRARY_PATH)).dir().absoluteFilePath(QStringLiteral(".."));
}

HostWindow* shownHostWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<HostWindow*>(widget); window && window->isVisible()) return window;
    }
    return nullptr;
}

TEST(LinuxHostTest, ShowsTheAppAndEndsWithZeroWhenTheWindowCloses) {
    const ScopedSettingsFolder settings;
    // Shows that the timer's checks ran; an exit code of 0 alone would not prove that a window
    // ever appeared.
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        HostWindow* window = shownHostWindow();
        if (!window) return;
        // Stopped before the window is closed, so the checks run once.
        poll.stop();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Brelloquin"));
        EXPECT_EQ(window->minimumSize(), QSize(460, 620));
        EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("brelloquinApp")), nullptr);
        checked = true;
        window->close();
    });
    poll.start(20);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // If no window appears or closing it does not end the host, the loop ends after 15 seconds
    // with 42, which fails the comparison with 0 instead of hanging.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(42); });
    failsafe.start(15000);

    EXPECT_EQ(runLinuxHost(builtHostDir(), {QStringLiteral("a"), QString(), QStringLiteral("b")}), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(shownHostWindow(), nullptr);
}

TEST(LinuxHostTest, EndsWithOneWithoutTheAppLibrary) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runLinuxHost(empty.path(), {}), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("brelloquin: "), std::string::npos);
    EXPECT_EQ(shownHostWindow(), nullptr);
}

}  // namespace
