/*
 * Checks how a snack bar's text is made plain, how a widget finds the messenger of its window, and
 * how bars are placed and follow one another. The messengers here get a null log, so only the
 * display side is tested. In the last test two bars are queued: clicking the first one's action
 * brings up the second, which then leaves by its own timeout.
 */
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(SnackBarTextTest, PlainAndRichText) {
    EXPECT_EQ(snackBarText(SnackBar{"  hello \n"}), "hello");
    EXPECT_EQ(snackBarText(SnackBar{"<p>a &amp; <b>b</b></p>", Qt::RichText}), "a & b");
}

TEST(SnackBarMessengerTest, BarsFromADialogShowOnTheOwningWindow) {
    QWidget window;
    window.resize(800, 600);
    auto* messenger = new SnackBarMessenger(&window, nullptr);
    // A dialog is a top-level window itself, so the lookup has to go on to its parent to reach the
    // messenger.
    QDialog dialog(&window);
    auto* inDialog = new QLabel(&dialog);
    EXPECT_EQ(SnackBarMessenger::of(inDialog), messenger);

    QWidget stranger;
    EXPECT_EQ(SnackBarMessenger::of(&stranger), nullptr);
    EXPECT_EQ(showLoggedSnackBar(&stranger, SnackBar{"lost"}), nullptr);
}

TEST(SnackBarMessengerTest, ActionDurationAndPlacement) {
    QWidget window;
    window.resize(800, 600);
    SnackBarMessenger messenger(&window, nullptr);
    window.show();

    bool acted = false;
    SnackBar withAction{"Deleted"};
    withAction.actionLabel = "Undo";
    withAction.onAction = [&] { acted = true; };
    withAction.floating = true;
    // QPointer turns null if the bar is deleted, so the checks can't touch a dead widget.
    QPointer<SnackBarView> first = messenger.showSnackBar(withAction);
    SnackBar shortBar{"Short"};
    shortBar.duration = 50ms;
    QPointer<SnackBarView> second = messenger.showSnackBar(shortBar);

    ASSERT_TRUE(first);
    EXPECT_LE(first->geometry().bottom(), window.height());
    EXPECT_LT(first->width(), window.width());  // floating bars keep a margin
    auto* undo = first->findChild<QPushButton*>();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), "Undo");
    undo->click();
    EXPECT_TRUE(acted);
    EXPECT_EQ(messenger.current(), second.data());
    EXPECT_EQ(second->width(), window.width());  // a fixed bar spans the window

    // The spy must exist before the event loop runs, or it could miss the signal. wait() runs the
    // loop for at most 2000 ms, ample for a 50 ms bar.
    QSignalSpy gone(second.data(), &SnackBarView::dismissed);
    EXPECT_TRUE(gone.wait(2000));
    EXPECT_EQ(messenger.current(), nullptr);
}

}  // namespace
