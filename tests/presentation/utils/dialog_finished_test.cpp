/*
 * Checks that a coroutine awaiting a dialog resumes exactly once: with the result code when the
 * dialog finishes, or with none when it is deleted first or was null. The coroutines report
 * through pointers to the test's own variables, which stay readable after the coroutine frame is
 * gone.
 */
#include "presentation/utils/dialog_finished.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// `resumed` is needed beside `result`, since an empty result means both "still waiting" and
// "resumed with none".
struct Outcome {
    bool resumed = false;
    std::optional<int> result;
};

// Holds `held` in its frame while it waits, as a caller holding a session does.
QCoro::Task<> waitFor(QDialog* dialog, std::shared_ptr<int> held, Outcome* outcome) {
    const std::optional<int> result = co_await DialogFinished(dialog);
    outcome->resumed = true;
    outcome->result = result;
    (void)held;
}

TEST(DialogFinishedTest, ResumesWithTheResultCodeOrWithNoneWhenTheDialogGoesFirst) {
    enum class End { accept, reject, parentDeleted, dialogDeleted };
    const struct Case {
        End end;
        std::optional<int> expected;
    } cases[] = {
        {End::accept, int(QDialog::Accepted)},
        {End::reject, int(QDialog::Rejected)},
        {End::parentDeleted, std::nullopt},
        {End::dialogDeleted, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        auto* parent = new QWidget;
        auto* dialog = new QDialog(parent);
        auto held = std::make_shared<int>(7);
        // The shared pointer is moved into the coroutine, leaving its frame the only owner. The
        // weak pointer therefore expires just when the frame is destroyed.
        const std::weak_ptr<int> watch = held;
        Outcome outcome;
        dialog->open();
        // The returned task is dropped, but a QCoro task starts at once and runs on without it,
        // here up to the co_await.
        waitFor(dialog, std::move(held), &outcome);
        EXPECT_FALSE(outcome.resumed);
        EXPECT_FALSE(watch.expired());

        switch (c.end) {
        case End::accept: dialog->accept(); break;
        case End::reject: dialog->reject(); break;
        case End::parentDeleted:
            // Deleting the parent deletes the dialog as its child. The pointer is then cleared so
            // that the delete at the end of the loop does nothing.
            delete parent;
            parent = nullptr;
            break;
        case End::dialogDeleted: delete dialog; break;
        }
        // No event loop has run since the switch, so the coroutine must resume within accept(),
        // reject() or the destructor.
        EXPECT_TRUE(outcome.resumed);
        EXPECT_EQ(outcome.result, c.expected);
        // The frame is gone with what it held.
        EXPECT_TRUE(watch.expired());
        delete parent;
    }
}

QCoro::Task<> countResumes(QDialog* dialog, int* count) {
    co_await DialogFinished(dialog);
    ++*count;
}

TEST(DialogFinishedTest, ADialogThatFinishesAndIsThenDeletedResumesOnce) {
    auto* dialog = new QDialog;
    int resumes = 0;
    dialog->open();
    countResumes(dialog, &resumes);
    dialog->reject();
    // The destructor is a second possible wake-up after reject(); the count must stay at 1.
    delete dialog;
    EXPECT_EQ(resumes, 1);
}

TEST(DialogFinishedTest, ANullDialogResumesAtOnceWithNone) {
    Outcome outcome;
    waitFor(nullptr, std::make_shared<int>(1), &outcome);
    EXPECT_TRUE(outcome.resumed);
    EXPECT_FALSE(outcome.result.has_value());
}

}  // namespace
