#pragma once
// The body of the test mains: App is QCoreApplication for the tests of the
// floors below presentation and QApplication (offscreen) for the UI tests.
#include <QCoreApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

template <typename App>
int runAllTests(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    App app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("BrelloquinTests"));
    QCoreApplication::setApplicationName(QStringLiteral("BrelloquinTests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running ends, and the pool's threads exit, before the
    // leak checker looks: a thread still exiting at that moment holds
    // per-thread library state (OpenSSL's) that would count as leaked.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
