#pragma once

#include "support/manual_timer_clock.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

// For a test that has seen what it waited for (a question asked, a request
// sent) and must show that nothing follows it. Runs the program on in
// virtual time: every posted event, then every timer of `clock` that falls
// due within `span`, each with the posted work it sets off, up to the quiet
// point after the span. Fails when `count` (the questions asked, the
// requests sent, ...) gives anything but what it gave on the way in, or a
// modal dialog stands open, unanswered, at a quiet point. A
// question that comes late, after a timer of its own, is therefore seen, as
// a fixed spin of the event loop would not see it.
//
//     EXPECT_TRUE(nothingMoreHappens(m_clock, std::chrono::seconds(60), [&] { return keep.asked; },
//                                    "question"));
inline ::testing::AssertionResult nothingMoreHappens(ManualTimerClock& clock, std::chrono::milliseconds span,
                                                      const std::function<qint64()>& count, const char* what) {
    const qint64 before = count();
    const qint64 startedAt = clock.nowMs();
    const auto failure = [&](const std::string& why) {
        return ::testing::AssertionFailure() << "another " << what << " came within " << (clock.nowMs() - startedAt)
                                             << " ms (virtual): " << why;
    };
    const auto quiet = [&]() -> ::testing::AssertionResult {
        ManualTimerClock::settle();
        if (QWidget* open = QApplication::activeModalWidget())
            return failure("a dialog stands open (" + open->objectName().toStdString() + ")");
        const qint64 now = count();
        if (now != before) return failure("the count went from " + std::to_string(before) + " to " + std::to_string(now));
        return ::testing::AssertionSuccess();
    };
    if (::testing::AssertionResult first = quiet(); !first) return first;
    // Each timer falling due runs with the posted work it sets off; a
    // question it asks is counted there, or stands open at the end.
    clock.advance(span);
    return quiet();
}
