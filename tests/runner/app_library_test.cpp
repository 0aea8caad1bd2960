/*
 * Starts the app library inside a window owned by the caller and checks the title, size and
 * visibility it gives that window. It also checks that a missing library leaves an error text and
 * a hidden window, and that the library's path is derived from the host's folder.
 */
#include "runner/app_library.h"

#include <QMainWindow>

#include <gtest/gtest.h>

TEST(AppLibraryTest, StartsTheAppInTheHostsWindow) {
    QMainWindow window;
    AppLibrary app(QStringLiteral(BRELLOQUIN_APP_LIBRARY_PATH));
    ASSERT_TRUE(app.start(&window)) << app.errorString().toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Brelloquin"));
    EXPECT_EQ(window.minimumSize(), QSize(460, 620));
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST(AppLibraryTest, MissingLibraryReportsWhy) {
    QMainWindow window;
    AppLibrary app(QStringLiteral("/nonexistent/data/app.so"));
    EXPECT_FALSE(app.start(&window));
    EXPECT_FALSE(app.errorString().isEmpty());
    EXPECT_FALSE(window.isVisible());
}

TEST(AppLibraryTest, LibraryLivesInTheDataFolderBesideTheHost) {
    EXPECT_EQ(AppLibrary::pathFor(QStringLiteral("/opt/brelloquin")), QStringLiteral("/opt/brelloquin/data/app.so"));
}
