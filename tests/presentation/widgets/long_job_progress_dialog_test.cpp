/*
 * Checks that a progress dialog outlives every attempt to dismiss it until the job reports its
 * end. The tests play the job's part: they open the dialog over a shown window, ask it to stop in
 * several ways, then call finish(). A request to stop is signalled once and remembered, and only
 * finish() takes the dialog down.
 */
#include "presentation/widgets/long_job_progress_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(LongJobProgressDialogTest, CancelEscapeAndCloseOnlyAskTheJobToStop) {
    QWidget window;
    window.resize(640, 480);
    window.show();
    auto* dialog = new LongJobProgressDialog(QStringLiteral("Job"), &window);
    dialog->open();
    QSignalSpy spy(dialog, &LongJobProgressDialog::cancelRequested);

    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape has already raised the one signal, so this close() adds none and the count stays at
    // 1.
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "the dialog waits for the job";
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(dialog->isCancelRequested());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());

    dialog->finish();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Deleting the dialog takes it off its parent's child list, so the window does not delete it
    // again.
    delete dialog;
}

TEST(LongJobProgressDialogTest, CancelButtonAndProgress) {
    QWidget window;
    window.show();
    LongJobProgressDialog dialog(QStringLiteral("Job"), &window);
    dialog.open();
    QSignalSpy spy(&dialog, &LongJobProgressDialog::cancelRequested);

    dialog.setText(QStringLiteral("Pass 1"));
    dialog.setProgress(0, 0);
    EXPECT_EQ(dialog.progressBar()->maximum(), 0) << "busy while the total is unknown";
    dialog.setProgress(25, 100);
    EXPECT_EQ(dialog.progressBar()->value(), 25);
    // Both numbers are too big for the int range of QProgressBar, so the bar shows a share of 1000
    // steps: 3 of 6 billion gives 500.
    dialog.setProgress(3'000'000'000LL, 6'000'000'000LL);
    EXPECT_EQ(dialog.progressBar()->maximum(), 1000);
    EXPECT_EQ(dialog.progressBar()->value(), 500);
    EXPECT_EQ(dialog.textLabel()->text(), QStringLiteral("Pass 1"));

    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    dialog.finish();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(LongJobProgressDialogTest, ClosingTheWindowCancelsFirstAndClosesAfterTheJob) {
    QWidget window;
    window.show();
    LongJobProgressDialog dialog(QStringLiteral("Job"), &window);
    dialog.open();

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(dialog.isCancelRequested());

    dialog.finish();
    // The refused close is made good after finish(), and a turn of the event loop lets it happen
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}
