/*
 * Checks how a window's bounds are restored at start and saved after a move, against an in-memory
 * store. Tests of the start write the four window_* keys, build a service and call init(), then
 * compare the widget with the stored bounds or the centred default. Tests of saving go through
 * startWithManualTimer(), move the window and call fire() to end the wait themselves, so the write
 * count is exact. The last test uses the service's own timer and polls the store.
 */
#include "app/window_state_service.h"
#include "core/prefs/memory_preference_store.h"
#include "support/wait_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Counts every write, so that a burst of events can be seen to end in one save.
class CountingStore : public MemoryPreferenceStore {
public:
    int writes = 0;

protected:
    void write(const QString& key, const QVariant& value) override {
        ++writes;
        MemoryPreferenceStore::write(key, value);
    }
};

// A wait that passes only when the test says so.
class ManualSaveTimer : public WindowStateService::SaveTimer {
public:
    int restarts = 0;
    bool pending = false;

    void restart() override {
        ++restarts;
        pending = true;
    }
    // Clears pending before calling elapsed(), so a restart() made from inside that call would
    // stay pending instead of being wiped. Without a pending wait nothing happens, so fire()
    // cannot produce a save that no event asked for.
    void fire() {
        if (!pending) return;
        pending = false;
        elapsed();
    }
};

class WindowStateServiceTest : public ::testing::Test {
protected:
    void store(double x, double y, double w, double h) {
        m_prefs.setDouble(QStringLiteral("window_x"), x);
        m_prefs.setDouble(QStringLiteral("window_y"), y);
        m_prefs.setDouble(QStringLiteral("window_w"), w);
        m_prefs.setDouble(QStringLiteral("window_h"), h);
    }
    // A missing key reads as -1, a value no test expects, so an absent entry fails the comparison.
    double stored(const char* key) { return m_prefs.getDouble(QString::fromLatin1(key)).value_or(-1); }

    // QRect's centre is an integer point, (639, 359) for 1280 by 720. An available area of 1920 by
    // 1080 at the origin has its centre at (959, 539), which puts the window at (320, 180).
    void expectDefaultPlacement() {
        EXPECT_EQ(m_window.size(), QSize(1280, 720));
        const QRect area = m_window.screen()->availableGeometry();
        EXPECT_EQ(m_window.pos(), area.center() - QRect(0, 0, 1280, 720).center());
    }

    // A service on a timer the test fires, its window shown and placed; the
    // window system's own reports of the start are handled and saved, then
    // the writes so far are forgotten.
    WindowStateService& startWithManualTimer(QWidget& window) {
        auto timer = std::make_unique<ManualSaveTimer>();
        // The raw pointer is taken before the move hands ownership to the service; it is valid
        // only while m_service lives.
        m_timer = timer.get();
        m_service = std::make_unique<WindowStateService>(window, m_prefs, std::move(timer));
        m_service->init();
        QCoreApplication::processEvents();
        m_timer->fire();
        m_prefs.writes = 0;
        m_timer->restarts = 0;
        return *m_service;
    }

    CountingStore m_prefs;
    QWidget m_window;
    ManualSaveTimer* m_timer = nullptr;
    // Declared last, so it is destroyed first, while the window and the store it was given still
    // exist.
    std::unique_ptr<WindowStateService> m_service;
};

TEST_F(WindowStateServiceTest, FirstStartOpensCentredAtTheDefaultSize) {
    WindowStateService service(m_window, m_prefs);
    service.init();
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Brelloquin"));
    EXPECT_EQ(m_window.minimumSize(), QSize(460, 620));
    expectDefaultPlacement();

    m_window.resize(300, 300);
    EXPECT_EQ(m_window.size(), QSize(460, 620));
}

TEST_F(WindowStateServiceTest, StoredBoundsAreRestored) {
    store(100, 80, 900, 700);
    WindowStateService service(m_window, m_prefs);
    service.init();
    EXPECT_EQ(m_window.pos(), QPoint(100, 80));
    EXPECT_EQ(m_window.size(), QSize(900, 700));
}

TEST_F(WindowStateServiceTest, IncompleteTooSmallOrNonFiniteBoundsAreIgnoredAsAWhole) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x, y, w, h;
        const char* missing;
    };
    const Case cases[] = {
        {"width 459", 100, 80, 459, 700, nullptr},    {"height 619", 100, 80, 900, 619, nullptr},
        {"x missing", 100, 80, 900, 700, "window_x"}, {"h missing", 100, 80, 900, 700, "window_h"},
        {"NaN x", nan, 80, 900, 700, nullptr},        {"infinite width", 100, 80, inf, 700, nullptr},
        {"NaN height", 100, 80, 900, nan, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferenceStore prefs;
        prefs.setDouble(QStringLiteral("window_x"), c.x);
        prefs.setDouble(QStringLiteral("window_y"), c.y);
        prefs.setDouble(QStringLiteral("window_w"), c.w);
        prefs.setDouble(QStringLiteral("window_h"), c.h);
        if (c.missing) prefs.remove(QString::fromLatin1(c.missing));
        EXPECT_FALSE(WindowStateService::readSavedBounds(prefs).has_value());
    }

    // One bad value is enough to drop the good x, y and height too: the window must open centred,
    // not at (100, 80).
    store(100, 80, 459, 700);
    WindowStateService service(m_window, m_prefs);
    service.init();
    expectDefaultPlacement();
}

TEST_F(WindowStateServiceTest, BoundsAtTheMinimumAreUsedAndHugeOnesClamped) {
    // 460 by 620 is the smallest size accepted. Fractions are rounded to the nearest pixel, -20.4
    // to -20 and 10.6 to 11; cutting them off would give 10.
    store(-20.4, 10.6, 460, 620);
    EXPECT_EQ(WindowStateService::readSavedBounds(m_prefs), QRect(-20, 11, 460, 620));
    // Finite but far beyond any screen: kept within the widget coordinate range.
    store(-1e300, 0, 1e300, 700);
    // 1e300 does not fit an int, so it has to be bounded while still a double; converting it first
    // would be undefined behaviour.
    EXPECT_EQ(WindowStateService::readSavedBounds(m_prefs), QRect(-QWIDGETSIZE_MAX, 0, QWIDGETSIZE_MAX, 700));
}

TEST_F(WindowStateServiceTest, ABurstOfMovesSavesOnce) {
    startWithManualTimer(m_window);
    // The last step, i = 8, ends at (120, 70), the position expected in the store below.
    for (int i = 1; i <= 8; ++i) m_window.move(40 + 10 * i, 30 + 5 * i);
    m_window.resize(1000, 800);
    QCoreApplication::processEvents();
    // Every move and the resize started the wait again; nothing saved yet.
    EXPECT_GE(m_timer->restarts, 9);
    EXPECT_TRUE(m_timer->pending);
    EXPECT_EQ(m_prefs.writes, 0);

    m_timer->fire();
    // One save is four writes, one for each key.
    EXPECT_EQ(m_prefs.writes, 4);
    EXPECT_EQ(stored("window_x"), 120);
    EXPECT_EQ(stored("window_y"), 70);
    EXPECT_EQ(stored("window_w"), 1000);
    EXPECT_EQ(stored("window_h"), 800);

    // What was saved is what the next start restores.
    QWidget next;
    WindowStateService restored(next, m_prefs);
    restored.init();
    EXPECT_EQ(next.geometry(), m_window.geometry());
}

TEST_F(WindowStateServiceTest, NoSaveWhenTheWindowGoesFirst) {
    // On the heap so that the test can end its life while the service and its timer go on.
    auto* window = new QWidget;
    startWithManualTimer(*window);
    window->move(300, 200);
    EXPECT_TRUE(m_timer->pending);
    delete window;
    m_timer->fire();
    EXPECT_EQ(m_prefs.writes, 0);
}

TEST_F(WindowStateServiceTest, TheDefaultTimerSavesAfterAMove) {
    WindowStateService service(m_window, m_prefs);
    service.init();
    m_window.move(210, 120);
    // Only that a save comes, however late: no wait races the timer.
    QTRY_VERIFY_WITH_TIMEOUT(stored("window_x") == 210 && stored("window_y") == 120, kWaitGuardMs);
}

}  // namespace
