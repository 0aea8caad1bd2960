#include "support/screen_look.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// A text changed as a language change changes it (the new text set, the
// layout request it posts not yet run) is judged in the layout the change
// ends in: a button centred in its row, sized by its text, is measured at
// the width of its new text, not at the one its old text had.
TEST(ScreenLookSettleTest, ALookCheckJudgesTheLayoutAChangeEndsIn) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Create new DB"), &window);
    row->addWidget(button, 0, Qt::AlignHCenter);
    window.resize(600, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int before = button->width();
    button->setText(QStringLiteral("Создать новую базу данных из шаблона"));
    ASSERT_GT(button->minimumSizeHint().width(), before) << "the new text must need more room";

    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        expectNothingCut(&window, "renamed button");
    }
    for (int i = 0; i < failures.size(); ++i) ADD_FAILURE() << failures.GetTestPartResult(i).message();
    EXPECT_GE(button->width(), button->minimumSizeHint().width());
}

}  // namespace
