/*
 * Checks how wide and high a dialog's content frame may grow in a given window. The table test
 * runs the static calculation alone; the other two show real dialogs and compare the frame's
 * window size and maximum size, once under an owner that is resized and once without one.
 */
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QDialog>
#include <QScreen>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(AdaptiveDialogContentTest, Limits) {
    struct Case {
        QSize window;
        int preferred;
        std::optional<int> heightLimit;
        QSize limits;
    };
    // The width is the preferred one, capped at the window's width less 48: 500 gives 452. At 40
    // and 48 nothing would be left, so the preferred 560 stands.
    for (const Case& c :
         {Case{{1000, 700}, 560, 800, {560, 560}}, Case{{500, 700}, 560, 800, {452, 560}},
          Case{{1000, 700}, 560, 300, {560, 300}},
          // Without a limit of its own the frame still stays within 80% of the window.
          Case{{1000, 700}, 560, std::nullopt, {560, 560}}, Case{{460, 620}, 560, std::nullopt, {412, 496}},
          Case{{40, 700}, 560, std::nullopt, {560, 560}}, Case{{48, 700}, 560, std::nullopt, {560, 560}}})
        EXPECT_EQ(AdaptiveDialogContent::limitsFor(c.window, c.preferred, c.heightLimit), c.limits)
            << c.window.width() << "x" << c.window.height();
}

TEST(AdaptiveDialogContentTest, DialogFollowsItsOwningWindow) {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QDialog dialog(&window);
    auto* layout = new QVBoxLayout(&dialog);
    auto* child = new QLabel("content");
    auto* frame = new AdaptiveDialogContent(560, 800, child);
    layout->addWidget(frame);
    dialog.show();

    EXPECT_EQ(frame->windowSize(), QSize(1000, 700));
    EXPECT_EQ(frame->maximumSize(), QSize(560, 560));
    EXPECT_EQ(frame->child(), child);
    EXPECT_LE(child->width(), 560);

    // No events are processed before the check, so the new limits must be set during the resize
    // itself.
    window.resize(500, 400);
    EXPECT_EQ(frame->maximumSize(), QSize(452, 320));
}

// A dialog no window owns is limited by the screen, not by its own size
// (which the limit itself would shrink).
TEST(AdaptiveDialogContentTest, DialogWithoutOwnerFollowsTheScreen) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* frame = new AdaptiveDialogContent(2000, 2000, new QLabel("content"));
    layout->addWidget(frame);
    // Measured by its own size, the dialog would limit the frame to 252 by 160.
    dialog.resize(300, 200);
    dialog.show();
    const QSize screen = dialog.screen()->availableSize();
    EXPECT_EQ(frame->windowSize(), screen);
    EXPECT_EQ(frame->maximumSize(), AdaptiveDialogContent::limitsFor(screen, 2000, 2000));
}

}  // namespace
