#include "core/async/event_loop_turn.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <coroutine>

namespace {

QCoro::Task<> turnThenMark(QStringList* steps) {
    steps->append(QStringLiteral("before the turn"));
    co_await EventLoopTurn();
    steps->append(QStringLiteral("after the turn"));
}

// Resumed from inside the emission of the sender's next objectNameChanged,
// as a network reply resumes its waiter from inside its own call.
class InsideTheEmission {
public:
    explicit InsideTheEmission(QObject* sender) : m_sender(sender) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        QObject::connect(
            m_sender, &QObject::objectNameChanged, m_sender, [waiting] { waiting.resume(); },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}

private:
    QObject* m_sender;
};

// Waits for the sender's signal, then deletes it: after a turn of the loop,
// when the emission that resumed the wait has returned.
QCoro::Task<> deleteSenderAfterItsSignal(QObject* sender, QStringList* steps) {
    co_await InsideTheEmission(sender);
    steps->append(QStringLiteral("signalled"));
    co_await EventLoopTurn();
    delete sender;
    steps->append(QStringLiteral("deleted"));
}

}  // namespace

TEST(EventLoopTurnTest, ResumesFromTheEventLoopAfterWhatWasQueuedBefore) {
    QStringList steps;
    QTimer::singleShot(0, [&steps] { steps.append(QStringLiteral("queued earlier")); });
    turnThenMark(&steps);
    // Not resumed inside the call that started the wait.
    EXPECT_EQ(steps, QStringList{QStringLiteral("before the turn")});
    QCoreApplication::processEvents();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("before the turn"), QStringLiteral("queued earlier"),
                                  QStringLiteral("after the turn")}));
}

TEST(EventLoopTurnTest, TheObjectThatResumedTheWaitOutlivesItsEmission) {
    QStringList steps;
    QPointer<QObject> sender = new QObject;
    deleteSenderAfterItsSignal(sender, &steps);
    sender->setObjectName(QStringLiteral("now"));
    // The emission returned with its sender alive.
    EXPECT_EQ(steps, QStringList{QStringLiteral("signalled")});
    ASSERT_FALSE(sender.isNull());
    QCoreApplication::processEvents();
    EXPECT_TRUE(sender.isNull());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("signalled"), QStringLiteral("deleted")}));
}
