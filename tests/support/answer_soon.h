#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Runs `step` from the event loop once the code under test waits in it, as a
// user answering a dialog does. A fatal assertion inside `step` returns from
// the step only, and the code under test would then wait for an answer that
// never comes: so after such a failure every modal window is closed, the
// code goes on and the test ends failed instead of hanging.
inline void answerSoon(std::function<void()> step, QObject* context = nullptr) {
    QObject* owner = context ? context : static_cast<QObject*>(qApp);
    QTimer::singleShot(0, owner, [step = std::move(step)] {
        step();
        if (!::testing::Test::HasFatalFailure()) return;
        for (int i = 0; i < 16; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) break;
            if (!modal->close()) modal->hide();
            QCoreApplication::processEvents();
        }
    });
}
