/*
 * Runs dialogs and menus through ModalRun and ends them from inside their own event loop, by an
 * answer or by deleting the widget or its parent. A test first arms a callback with whileModal or
 * whileMenuShown and only then makes the blocking call, because nothing after that call runs until
 * the callback has ended it. Afterwards the tests check the answer given and that the widget is
 * gone.
 */
#include "presentation/features/calendar_builder/calendar_dialog_frame.h"
#include "presentation/features/calendar_builder/text_prompt_dialog.h"
#include "presentation/utils/modal_run.h"
#include "presentation/widgets/confirm_dialog.h"
#include "support/answer_soon.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Runs `during` from the event loop of the first modal dialog once it runs,
// with that dialog.
void whileModal(std::function<void(QDialog*)> during) {
    answerSoon([during = std::move(during)] {
        // Looked up when the callback runs, since the dialog is not yet running when the callback
        // is armed.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // In a lambda the assertion leaves only the lambda: without a dialog `during` is skipped
        // and the test itself goes on.
        ASSERT_NE(dialog, nullptr) << "no dialog runs";
        during(dialog);
    });
}

}  // namespace

TEST(ModalRunTest, ARunEndsWithTheDialogsAnswerOrWithNoneWhenTheDialogGoesFirst) {
    enum class End { accept, reject, parentDeleted, dialogDeleted };
    const struct Case {
        const char* name;
        End end;
        bool ended;
        int result;
    } cases[] = {
        {"accepted", End::accept, true, QDialog::Accepted},
        {"rejected", End::reject, true, QDialog::Rejected},
        {"parent deleted", End::parentDeleted, false, QDialog::Rejected},
        {"dialog deleted", End::dialogDeleted, false, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both live on the heap because some cases delete them during the run; a QPointer turns
        // null when its object goes, which the checks below rely on.
        QPointer<QWidget> parent = new QWidget;
        QPointer<QDialog> dialog = new QDialog(parent);
        whileModal([&](QDialog* running) {
            EXPECT_EQ(running, dialog.data());
            switch (c.end) {
            case End::accept: running->accept(); break;
            case End::reject: running->reject(); break;
            // Takes the dialog along as a child of the parent, while the dialog's own loop is
            // still running.
            case End::parentDeleted: delete parent.data(); break;
            case End::dialogDeleted: delete running; break;
            }
        });
        {
            // Scoped to this block, so the run's destructor has finished before the dialog is
            // checked for null.
            ModalRun run(dialog);
            // True means that the dialog lived to the end of its loop, not that it was accepted:
            // the rejected case gives true with Rejected, a deleted dialog false with Rejected.
            EXPECT_EQ(run.exec(), c.ended);
            EXPECT_EQ(run.result(), c.result);
            EXPECT_EQ(run.dialog() != nullptr, c.ended);
        }
        // The run takes a dialog that outlived it along.
        EXPECT_TRUE(dialog.isNull());
        // Does nothing in the parent deleted case, where data() is already null.
        delete parent.data();
    }
}

TEST(ModalRunTest, AskReadsTheAnswerOfADialogThatEndedAndNoneOfOneThatWent) {
    const auto ask = [](QWidget* parent) {
        auto* dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("answer 42"));
        // Reads from the ended dialog itself, so the name set above comes back only if the dialog
        // still exists when this is called.
        return ModalRun::ask(dialog, [](QDialog& ended) -> std::optional<QString> { return ended.objectName(); });
    };
    auto* parent = new QWidget;
    whileModal([](QDialog* running) { running->accept(); });
    EXPECT_EQ(ask(parent), QStringLiteral("answer 42"));
    // The parent lives on here, so an empty list shows that ask() removed the dialog itself.
    EXPECT_TRUE(parent->findChildren<QDialog*>().isEmpty());

    whileModal([&parent](QDialog*) {
        delete parent;
        // A plain pointer is not cleared by the delete; setting it to null lets the last check
        // prove that this callback ran.
        parent = nullptr;
    });
    EXPECT_EQ(ask(parent), std::nullopt);
    EXPECT_EQ(parent, nullptr);
}

// The program's asking dialogs, each with its parent deleted while it runs
// (a page replaced by the router under the dialog): the question ends
// unanswered and every dialog goes once.
TEST(ModalRunTest, QuestionsWhoseParentGoesWhileTheyRunEndUnanswered) {
    const struct Case {
        const char* name;
        // Brings the different answer types down to one bool, true for a question that was
        // answered; the text prompt counts as answered when it returns a value.
        std::function<bool(QWidget*)> ask;
    } cases[] = {
        {"confirm",
         [](QWidget* parent) {
             return ConfirmDialog::ask(parent, QStringLiteral("Delete?"), {QStringLiteral("Gone for good.")},
                                       QStringLiteral("Delete"));
         }},
        {"calendar delete",
         [](QWidget* parent) { return CalendarDialogFrame::confirmDeleteView(parent, QStringLiteral("Rooms")); }},
        {"text prompt",
         [](QWidget* parent) {
             return TextPromptDialog::ask(parent, QStringLiteral("Name"), QStringLiteral("Name"),
                                          QStringLiteral("Rooms"))
                 .has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> parent = new QWidget;
        whileModal([&parent](QDialog* running) {
            // The dialog must be a child of this parent, otherwise the delete below would not end
            // it.
            EXPECT_EQ(running->parentWidget(), parent.data());
            delete parent.data();
        });
        EXPECT_FALSE(c.ask(parent));
        EXPECT_TRUE(parent.isNull());

        // Answered, the same question says so.
        QWidget stays;
        whileModal([](QDialog* running) { running->accept(); });
        EXPECT_TRUE(c.ask(&stays));
        EXPECT_TRUE(stays.findChildren<QDialog*>().isEmpty());
    }
}

namespace {

// Runs `during` with the menu shown, once it runs its own loop.
void whileMenuShown(std::function<void(QMenu*)> during) {
    // Polls every 5 ms because the menu is shown only later, inside the blocking call that
    // follows. The timer has no parent and removes itself once it has found the menu.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, during = std::move(during)] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        timer->stop();
        // The lambda belongs to the timer's connection and still needs its captured `during` on
        // the next line, so the timer may go only after this call has returned.
        timer->deleteLater();
        during(menu);
    });
    timer->start();
}

}  // namespace

// A context menu on the heap: the choice is the chosen action's place; a
// menu closed without a choice, or gone with its parent while shown (a page
// replaced under it), gives none, and the menu goes once.
TEST(ModalRunTest, AMenuGivesThePlaceOfTheChosenActionOrNone) {
    enum class End { chooseSecond, close, parentDeleted };
    const struct Case {
        const char* name;
        End end;
        std::optional<int> chosen;
    } cases[] = {
        {"second chosen", End::chooseSecond, 1},
        {"closed", End::close, std::nullopt},
        {"parent deleted", End::parentDeleted, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> parent = new QWidget;
        parent->show();
        QPointer<QMenu> menu = new QMenu(parent);
        menu->addAction(QStringLiteral("Edit"));
        menu->addAction(QStringLiteral("Delete"));
        whileMenuShown([&](QMenu* shown) {
            EXPECT_EQ(shown, menu.data());
            switch (c.end) {
            case End::chooseSecond:
                // Places count from 0: a click in the middle of the action at 1, Delete, must come
                // back as 1.
                QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(shown->actions().at(1)).center());
                break;
            case End::close: shown->close(); break;
            case End::parentDeleted: delete parent.data(); break;
            }
        });
        EXPECT_EQ(ModalRun::choose(menu, parent ? parent->mapToGlobal(QPoint(10, 10)) : QPoint(10, 10)), c.chosen);
        EXPECT_TRUE(menu.isNull());
        // Choosing or closing removes the menu alone; the parent stays in those two cases.
        EXPECT_EQ(parent.isNull(), c.end == End::parentDeleted);
        delete parent.data();
    }
}
