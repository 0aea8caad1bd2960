/*
 * Loads the app's shared library through EngineLibrary and drives its exported functions. The main
 * path creates a controller, puts its native widget into a QMainWindow, waits for the first frame
 * to bring up the app, then destroys the controller while the window still lives. The other tests
 * cover a refused size, the DPI lookup and a library that cannot be loaded.
 */
#include "main/brelloquin_engine.h"
#include "runner/linux/engine_library.h"
#include "support/scoped_settings_folder.h"
#include "support/wait_guard.h"

#include <QGuiApplication>
#include <QLibrary>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EngineApiTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test calls into an engine that
    // did not load.
    void SetUp() override { ASSERT_TRUE(m_engine.load()) << m_engine.errorString().toStdString(); }

    // Declared before m_engine, so it is constructed first and destroyed last.
    ScopedSettingsFolder m_settings;
    EngineLibrary m_engine{QStringLiteral(BRELLOQUIN_APP_LIBRARY_PATH)};
};

TEST_F(EngineApiTest, ViewStartsTheAppInTheWindowThatHoldsIt) {
    const char* const arguments[] = {"--anything"};
    const BrelloquinEngineProject project{1, arguments};
    BrelloquinViewController* controller = m_engine.create(800, 600, &project);
    ASSERT_NE(controller, nullptr);
    // QPointer turns null when the widget is deleted, which lets the end of the test see that
    // destroy took the view with it.
    QPointer<QWidget> view = static_cast<QWidget*>(m_engine.nativeWindow(controller));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), QSize(800, 600));

    QMainWindow window;
    window.setCentralWidget(view);
    int frames = 0;
    // The callback gets the address of `frames` as its user data, so the counter must outlive the
    // wait for the frame.
    m_engine.setNextFrameCallback(
        controller, [](void* count) { ++*static_cast<int*>(count); }, &frames);
    m_engine.forceRedraw(controller);
    EXPECT_EQ(frames, 0);  // drawn from the event loop, not at once
    // The frame comes while the window is still hidden.
    QTRY_COMPARE_WITH_TIMEOUT(frames, 1, kWaitGuardMs);

    // The app's entry point has run: the window restored and shown, the root
    // view in the view with the catalogue page.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Brelloquin"));
    EXPECT_EQ(window.minimumSize(), QSize(460, 620));
    auto* root = view->findChild<QWidget*>(QStringLiteral("brelloquinApp"));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findChild<QWidget*>(QStringLiteral("dbGatePage")), nullptr);

    // The callback runs once; later frames do not call it again.
    view->repaint();
    // Runs the event loop, so a wrong second call would have time to raise the count.
    QTest::qWait(50);
    EXPECT_EQ(frames, 1);

    intptr_t result = 7;
    EXPECT_FALSE(m_engine.handleTopLevelMessage(controller, &window, 0, 0, 0, &result));

    m_engine.destroy(controller);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(window.centralWidget(), nullptr);
}

TEST_F(EngineApiTest, AViewWithoutSizeFails) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_engine.create(0, 600, nullptr), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to create view controller."), std::string::npos);
    m_engine.destroy(nullptr);
}

TEST_F(EngineApiTest, DpiIsTheScreensScaleTimes96) {
    QLibrary library(QStringLiteral(BRELLOQUIN_APP_LIBRARY_PATH));
    auto dpi = reinterpret_cast<BrelloquinGetDpiForMonitorFn>(library.resolve(BRELLOQUIN_GET_DPI_FOR_MONITOR));
    ASSERT_NE(dpi, nullptr);
    QScreen* screen = QGuiApplication::primaryScreen();
    // A ratio of 1.25 gives 120; a null monitor must give the primary screen's value.
    const auto expected = uint32_t(std::lround(96 * screen->devicePixelRatio()));
    EXPECT_EQ(dpi(nullptr), expected);
    EXPECT_EQ(dpi(screen), expected);
}

TEST(EngineLibraryTest, MissingLibraryReportsWhy) {
    EngineLibrary engine(QStringLiteral("/nonexistent/data/app.so"));
    EXPECT_FALSE(engine.load());
    EXPECT_FALSE(engine.errorString().isEmpty());
    EXPECT_EQ(EngineLibrary::pathFor(QStringLiteral("/opt/brelloquin")), QStringLiteral("/opt/brelloquin/data/app.so"));
}

}  // namespace
