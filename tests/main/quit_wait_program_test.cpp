// Closing the program: the window waits until the last edit is stored and
// the record's lease given back, and while it waits it says so and for
// what, in a layer over the whole window.
#include "app_main_cloud_sync_fixture.h"

#include "main/quit_guard.h"
#include "presentation/widgets/quit_wait_overlay.h"
#include "support/screen_look.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

namespace {

// The program on a slow cloud (the lease of the record typed into comes 4 s
// late): between the close and the end the window shows the wait.
TEST_F(AppMainCloudSyncTest, ClosingOnASlowCloudShowsThatItWaitsAndForWhat) {
    openLinkedDatabase([](Sqlite3Executor& exec) { addItemTable(exec, QStringLiteral("(1, 'Apple'), (2, 'Pear')")); });
    m_view.resize(1360, 860);
    m_view.show();
    ASSERT_NO_FATAL_FAILURE(showBrowser());
    m_server.setFault(QStringLiteral("cloud/lock"), FakeCloudFault::delayed(4000).keep());
    QLineEdit* name = showRecord(1);
    ASSERT_TRUE(name && appMainSyncSpinUntil([&] { return name->text() == QLatin1String("Apple"); }))
        << "the record form did not show the name";
    retype(*name, QStringLiteral("Apricot"));

    m_view.close();
    ASSERT_TRUE(m_view.isVisible()) << "the window closed with the edit unsaved";
    // What the window showed while it stayed.
    QString shownTitle;
    QString shownDetail;
    bool covered = false;
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        if (!m_view.isVisible()) return true;
        const auto* waiting = m_view.findChild<QWidget*>(QStringLiteral("quitWaitOverlay"));
        if (waiting && waiting->isVisible() && shownTitle.isEmpty()) {
            shownTitle = waiting->findChild<QLabel*>(QStringLiteral("quitWaitTitle"))->text();
            shownDetail = waiting->findChild<QLabel*>(QStringLiteral("quitWaitDetail"))->text();
            covered = waiting->geometry() == m_view.rect();
        }
        return false;
    })) << "the window never closed";
    EXPECT_EQ(shownTitle, QStringLiteral("Closing…")) << "the window showed no wait";
    EXPECT_EQ(shownDetail, QuitWaitOverlay::detail());
    EXPECT_TRUE(covered) << "the layer does not cover the window";
    ASSERT_TRUE(endsWhenTheWindowCloses(kWaitGuardMs));
    Sqlite3Executor exec(*m_session->db());
    EXPECT_EQ(exec.rawQuery(QStringLiteral("SELECT name FROM item WHERE id = 1")).front().at(0).toText(),
              QStringLiteral("Apricot"));
}

// The guard over a window whose work ends when the test says: the layer
// shows in both languages, nothing in it cut, and it goes when the work
// keeps the window open; the window closes when the work allows it.
TEST(QuitGuardTest, TheWaitShowsUntilTheWorkEnds) {
    QWidget window;
    window.resize(1360, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::optional<QPromise<bool>> work;
    new QuitGuard(
        window,
        [&work]() -> QCoro::Task<bool> {
            work.emplace();
            work->start();
            QFuture<bool> done = work->future();
            co_return co_await done;
        },
        &window);
    const auto finish = [&](bool close) {
        work->addResult(close);
        work->finish();
    };
    const auto overlay = [&] { return window.findChild<QuitWaitOverlay*>(QStringLiteral("quitWaitOverlay")); };

    window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->isVisible(); }, kWaitGuardMs));
    EXPECT_TRUE(window.isVisible());
    forEachScreenLook([&](const ScreenLook& look) {
        QCoreApplication::processEvents();
        EXPECT_EQ(overlay()->findChild<QLabel*>(QStringLiteral("quitWaitTitle"))->text(), QuitWaitOverlay::title())
            << look.name();
        expectNothingCut(overlay(), "quit wait " + look.name());
        saveRender(&window, QStringLiteral("quit_wait_") + QString::fromStdString(look.name()));
    });

    // The work keeps the window (a new record kept): the layer goes.
    finish(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay(); }, kWaitGuardMs));
    EXPECT_TRUE(window.isVisible());

    // A later close starts over and ends with the window closed.
    window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->isVisible(); }, kWaitGuardMs));
    finish(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitGuardMs));
}

}  // namespace
