#include "core/async/event_loop_turn.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QCoro::Task<> turnThenMark(QStringList* steps) {
    steps->append(QStringLiteral("before the turn"));
    co_await EventLoopTurn();
    steps->append(QStringLiteral("after the turn"));
}

// Waits for the sender's signal, then deletes it: after a turn of the loop,
// when the emission that resumed the wait has returned.
QCoro::Task<> deleteSenderAfterItsSignal(QObject* sender, QStringList* steps) {
    co_await qCoro(sender, &QObject::objectNameChanged);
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
