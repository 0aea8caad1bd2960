/*
 * Tests the page that frames a child widget with the top bar above it and the update banner in
 * between. The cases resize the page, set update snapshots, send application state events and
 * change colours, then compare geometry and counters. The page's options are callbacks over the
 * fixture's members, and its clock stands still, so the banner depends only on the snapshot.
 */
#include "shell_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

class ShellPageTest : public ShellTest {
protected:
    ShellPage::Options options() {
        ShellPage::Options o;
        o.bar = barOptions();
        o.banner.dismiss = [this]() -> QCoro::Task<> {
            ++m_dismissed;
            co_return;
        };
        o.banner.links = &m_links;
        // The content is built from the current snapshot on each call, and the same observable,
        // handed over below, announces that it has changed.
        o.update = [this] { return UpdateBanner::Content{m_update.value(), std::nullopt}; };
        o.updateChanges = &m_update;
        o.refreshIfDue = [this]() -> QCoro::Task<> {
            ++m_refreshes;
            co_return;
        };
        o.appBackground = [this] { return m_appBackground; };
        // A fixed present, 15 December 2026 at 06:00, against which the snoozes in the tests lie a
        // day later or earlier.
        o.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(6, 0)); };
        return o;
    }
    // `settle`: lets posted layout requests (and the first-frame check) run.
    ShellPage* makeShell(int width, bool settle = true) {
        const int height = 600;
        // Made without a parent; the page takes it into its own widget tree. It is therefore
        // deleted with the page, and m_child is valid only until then.
        m_child = new QWidget;
        m_child->setObjectName(QStringLiteral("framedChild"));
        auto* shell = new ShellPage(m_child, options(), &m_window);
        shell->resize(width, height);
        shell->show();
        if (settle) QCoreApplication::processEvents();
        return shell;
    }
    static AppUpdateSnapshot newer(std::optional<QDateTime> snoozedUntil = std::nullopt) {
        AppUpdateSnapshot snapshot;
        snapshot.currentVersion = QStringLiteral("2.4.1");
        snapshot.currentBuild = 1;
        AppUpdatePayload payload;
        payload.latest.version = QStringLiteral("2.5.0");
        payload.latest.build = 3;
        snapshot.payload = payload;
        snapshot.snoozedUntil = snoozedUntil;
        // A snooze belongs to one version, here the same 2.5.0 that is offered, so it applies to
        // this snapshot.
        if (snoozedUntil) snapshot.snoozedVersion = QStringLiteral("2.5.0");
        return snapshot;
    }

    Observable<std::optional<AppUpdateSnapshot>> m_update;
    QColor m_appBackground = QColor(0xFA, 0xF7, 0xF0);
    int m_dismissed = 0;
    int m_refreshes = 0;
    QWidget* m_child = nullptr;
};

TEST_F(ShellPageTest, BelowFourHundredTwentyPixelsTheColumnScrollsSideways) {
    struct Case {
        int width;
        int columnWidth;
        bool scrolls;
    };
    // The column is as wide as the page but at least 420: 419 and 300 both give 420 and scroll,
    // while 420 itself fits without scrolling.
    for (const Case& c : {Case{419, 420, true}, Case{420, 420, false}, Case{300, 420, true}, Case{1000, 1000, false}}) {
        SCOPED_TRACE(c.width);
        ShellPage* shell = makeShell(c.width);
        EXPECT_EQ(shell->column()->width(), c.columnWidth);
        EXPECT_EQ(shell->scrollArea()->horizontalScrollBar()->isVisible(), c.scrolls);
        EXPECT_EQ(shell->scrollArea()->horizontalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(shell->topBar()->width(), c.columnWidth);
        // The page takes the height the column leaves under the bar.
        EXPECT_EQ(shell->column()->height(), shell->scrollArea()->viewport()->height());
        EXPECT_EQ(m_child->mapTo(shell->column(), QPoint(0, 0)).y(), shell->topBar()->height());
        EXPECT_EQ(m_child->mapTo(shell->column(), QPoint(0, 0)).y() + m_child->height(), shell->column()->height());
        delete shell;
    }
}

TEST_F(ShellPageTest, ResizingAcrossTheMinimumSwitchesScrolling) {
    ShellPage* shell = makeShell(800);
    EXPECT_FALSE(shell->scrollArea()->horizontalScrollBar()->isVisible());
    shell->resize(400, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell->scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(shell->column()->width(), 420);
    shell->resize(600, 600);
    // No events are processed after widening, so the scroll bar has to be gone as soon as resize()
    // returns.
    EXPECT_FALSE(shell->scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(shell->column()->width(), 600);
}

TEST_F(ShellPageTest, BannerOnlyWhileTheSnapshotAsksForIt) {
    ShellPage* shell = makeShell(900);
    EXPECT_FALSE(shell->banner()->isVisible());

    m_update.set(newer());
    EXPECT_TRUE(shell->banner()->isVisible());
    // QRect::bottom() is the last row inside the rectangle, so the widget below starts one further
    // down.
    EXPECT_EQ(shell->banner()->geometry().top(), shell->topBar()->geometry().bottom() + 1);
    EXPECT_EQ(m_child->mapTo(shell->column(), QPoint(0, 0)).y(), shell->banner()->geometry().bottom() + 1);

    // Snoozed for this version until later: hidden; the snooze has passed: shown.
    m_update.set(newer(QDateTime(QDate(2026, 12, 16), QTime(6, 0))));
    EXPECT_FALSE(shell->banner()->isVisible());
    // The snooze ended a day before the fixed present, so the banner is due again.
    m_update.set(newer(QDateTime(QDate(2026, 12, 14), QTime(6, 0))));
    EXPECT_TRUE(shell->banner()->isVisible());

    // No newer version: hidden.
    AppUpdateSnapshot current = newer();
    // Version and build are both set to those of the running app, so neither makes the payload
    // newer.
    current.payload->latest.version = QStringLiteral("2.4.1");
    current.payload->latest.build = 1;
    m_update.set(current);
    EXPECT_FALSE(shell->banner()->isVisible());
}

TEST_F(ShellPageTest, TheBannersLaterRunsTheFramesDismiss) {
    m_update.set(newer());
    ShellPage* shell = makeShell(900);
    shell->banner()->laterButton()->click();
    EXPECT_EQ(m_dismissed, 1);
}

TEST_F(ShellPageTest, DueCheckAfterTheFirstShowAndWheneverTheAppBecomesActive) {
    ShellPage* shell = makeShell(900, false);
    EXPECT_EQ(m_refreshes, 0);
    // The first show checks once; the platform may also report the app
    // active when the window first shows, which checks again.
    ASSERT_TRUE(spinUntil([&] { return m_refreshes >= 1; }));
    spinFor(20);
    // Taken as the baseline, since one or two checks are both fine at this point; later steps
    // compare with it.
    const int afterShow = m_refreshes;
    EXPECT_LE(afterShow, 2);
    shell->hide();
    shell->show();
    spinFor(20);
    EXPECT_EQ(m_refreshes, afterShow);

    for (Qt::ApplicationState state : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
        // sendEvent() delivers the event before it returns, so the counter can be compared without
        // waiting.
        QApplicationStateChangeEvent event(state);
        QCoreApplication::sendEvent(qApp, &event);
    }
    EXPECT_EQ(m_refreshes, afterShow);
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);
    EXPECT_EQ(m_refreshes, afterShow + 1);

    delete shell;
    // The event goes to the application, which outlives the page; a deleted page must not react to
    // it any more.
    QCoreApplication::sendEvent(qApp, &active);
    EXPECT_EQ(m_refreshes, afterShow + 1);
}

TEST_F(ShellPageTest, NoCheckWhenTheFrameIsGoneBeforeItsFirstFrame) {
    ShellPage* shell = makeShell(900, false);
    // The first check waits for the event loop, which has not run yet, so it has to be dropped
    // together with the page.
    delete shell;
    spinFor(20);
    EXPECT_EQ(m_refreshes, 0);
}

TEST_F(ShellPageTest, PageOnTheAppBackground) {
    ShellPage* shell = makeShell(900);
    QWidget* area = m_child->parentWidget();
    EXPECT_TRUE(area->autoFillBackground());
    EXPECT_EQ(area->palette().color(QPalette::Window), m_appBackground);
    m_appBackground = QColor(0x12, 0x14, 0x12);
    // Changing the colour member alone reaches no widget; the signal makes the page ask its
    // callback again.
    emit m_theme.changed();
    EXPECT_EQ(area->palette().color(QPalette::Window), m_appBackground);
    EXPECT_EQ(shell->child(), m_child);
}

}  // namespace
