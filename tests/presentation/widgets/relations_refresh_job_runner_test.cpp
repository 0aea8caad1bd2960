/*
 * Runs the relations refresh job on an encrypted database behind a real window and checks how it
 * ends: finished, cancelled, or with a commit that SQLite refuses. The job runs inside runToEnd
 * while the event loop turns, so timers set up before the call act during the job: they sample the
 * dialog, press its cancel button or let a held commit go on. Afterwards the number of filled end
 * dates shows whether the changes were kept or rolled back.
 */
#include "presentation/widgets/relations_refresh_job_runner.h"

#include "application/db/db_session.h"
#include "application/meta/database_relations_maintenance_service.h"
#include "data/repositories/meta_repo.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/answer_soon.h"
#include "support/orders_to_fill.h"

#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>

#include <gtest/gtest.h>

// Orders whose end dates are to be filled, behind a real window.
class RelationsRefreshJobRunnerTest : public EncryptedDbTest {
protected:
    void SetUp() override {
        EncryptedDbTest::SetUp();
        MetaRepo(exec()).ensureSchema();
        // The tests repeat this count in the update total, the progress text and filled().
        createOrdersToFill(exec(), 3000);
        m_window.resize(800, 600);
        m_window.show();
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
    }
    DbSession session() { return DbSession(dbPath(), 1, dbHandle()); }
    // Gives -1 when the query yields no integer, so that a failed read cannot pass for "nothing
    // filled".
    qint64 filled() {
        return scalar(QStringLiteral("SELECT count(*) FROM orders WHERE end_date IS NOT NULL"))
            .toInteger()
            .value_or(-1);
    }

    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
};

TEST_F(RelationsRefreshJobRunnerTest, RunsWithProgressAndGivesTheResult) {
    QStringList texts;
    // The first turn of the event loop comes before any work.
    QTimer::singleShot(0, &m_window, [&] {
        if (auto* dialog = m_window.findChild<LongJobProgressDialog*>()) texts << dialog->textLabel()->text();
    });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* dialog = m_window.findChild<LongJobProgressDialog*>()) {
            // A text is kept only when it differs from the last one, so the list is the sequence
            // of messages as far as a 1 ms poll catches them. That is why the checks below look at
            // the first text and at one pattern, not at the whole list.
            if (dialog->isVisible() && (texts.isEmpty() || texts.last() != dialog->textLabel()->text()))
                texts << dialog->textLabel()->text();
        }
    });
    watcher.start(1);
    const auto outcome = runToEnd(runRelationsRefreshJob(&m_window, session()));
    ASSERT_FALSE(outcome.error);
    // The outer value says that the coroutine returned, the inner one that the job has a result;
    // after a cancel only the outer one is set.
    ASSERT_TRUE(outcome.value && *outcome.value);
    EXPECT_EQ((*outcome.value)->autoFillUpdates, 3000);
    EXPECT_TRUE((*outcome.value)->converged);
    EXPECT_EQ(filled(), 3000);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("Comparing database contents…"));
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Pass 1 of at most 10: Orders, ")) &&
               t.endsWith(QStringLiteral(" of 3000 records"));
    })) << texts.join(QLatin1Char('\n')).toStdString();
    // Runs the pending deleteLater calls, without which the dialog could still be found as a child
    // of the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_window.findChild<LongJobProgressDialog*>()) << "the dialog goes when the job ends";
}

TEST_F(RelationsRefreshJobRunnerTest, CancelRollsEverythingBackAndSaysSo) {
    // The hash covers more than filled() does, so a change left elsewhere by the cancelled run
    // would show as well.
    const auto before = DatabaseRelationsMaintenanceService(exec()).computeDbHash();
    answerSoon(
        [&] {
            auto* dialog = m_window.findChild<LongJobProgressDialog*>();
            ASSERT_TRUE(dialog);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        },
        &m_window);
    const auto outcome = runToEnd(runRelationsRefreshJob(&m_window, session()));
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value);
    EXPECT_EQ(filled(), 0);
    EXPECT_EQ(DatabaseRelationsMaintenanceService(exec()).computeDbHash(), before);
    ASSERT_TRUE(m_messenger->current());
    EXPECT_EQ(snackBarText(m_messenger->current()->bar()), QStringLiteral("Refresh cancelled. Nothing was changed."));
}

// The job's COMMIT runs on a worker while the window's event loop goes on;
// a COMMIT that fails reaches the caller and leaves nothing behind.
TEST_F(RelationsRefreshJobRunnerTest, TheCommitRunsOffTheWindowsThreadAndAFailureLeavesNothing) {
    // Shared between the thread that commits and the window's thread, hence the atomics and the
    // semaphore.
    struct Commit {
        bool refuse = false;
        std::atomic<bool> inside{false};
        std::atomic<bool> servedMeanwhile{false};
        std::atomic<Qt::HANDLE> thread{nullptr};
        QSemaphore served;
        // SQLite calls this in the middle of COMMIT. It raises `inside` and then holds the
        // committing thread until the window's timer releases `served`, for 5 seconds at most.
        // Were the COMMIT on the window's thread, that timer could not fire and the wait would end
        // in false. A result other than 0 makes SQLite roll the transaction back.
        static int hook(void* self) {
            auto* commit = static_cast<Commit*>(self);
            commit->thread = QThread::currentThreadId();
            commit->inside = true;
            commit->servedMeanwhile = commit->served.tryAcquire(1, 5000);
            return commit->refuse ? 1 : 0;
        }
    };
    // Refused first: the refused run must leave every order to fill.
    const bool refusals[] = {true, false};
    for (const bool refuse : refusals) {
        SCOPED_TRACE(refuse ? "refused commit" : "commit");
        // A new object for each round, so no flag or permit is left over from the refused commit.
        Commit commit;
        commit.refuse = refuse;
        sqlite3* handle = db().connection()->handle();
        sqlite3_commit_hook(handle, &Commit::hook, &commit);
        // A timer of the window's thread lets the held COMMIT go on.
        QTimer server;
        QObject::connect(&server, &QTimer::timeout, [&] {
            // Set anew on each tick, because a failed exchange overwrites it. A successful one
            // lowers the flag, so each call of the hook gets one permit however often the timer
            // fires.
            bool inside = true;
            if (commit.inside.compare_exchange_strong(inside, false)) commit.served.release();
        });
        server.start(1);
        const auto outcome = runToEnd(runRelationsRefreshJob(&m_window, session()));
        server.stop();
        // Removed before `commit` goes out of scope, since SQLite would go on calling the hook
        // with a dangling pointer.
        sqlite3_commit_hook(handle, nullptr, nullptr);

        EXPECT_TRUE(commit.servedMeanwhile) << "the window's thread served no events during the COMMIT";
        EXPECT_NE(commit.thread.load(), QThread::currentThreadId());
        EXPECT_EQ(outcome.error != nullptr, refuse);
        EXPECT_EQ(filled(), refuse ? 0 : 3000);
        EXPECT_FALSE(db().connection()->inTransaction());
        EXPECT_FALSE(m_messenger->current()) << "no cancel message after a commit";
    }
    // Lets the pool's workers finish before the fixture is torn down.
    QThreadPool::globalInstance()->waitForDone();
}
