/*
 * Runs the resource diagnostics from the page's button through the period dialog to the result
 * dialog, over three bookings in two rooms. The run reads through the session's RecordReader; a
 * hold set on that reader keeps a result back, so a test can look at the busy page or destroy it
 * meanwhile. Another test closes the reader to make the run fail, and one builds the page through
 * the application's router instead of the fixture. The last test needs no database and compares
 * label heights in the result dialog.
 */
#include "app/app_router.h"
#include "app/app_state.h"
#include "app/router_view.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/resource_rules/resource_diagnostics_dialog.h"
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "presentation/features/shell/shell_page.h"
#include "resource_rules_fixture.h"
#include "support/utf8_text.h"
#include "support/wait_guard.h"

#include <QCoro/QCoroTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

// Two overlapping bookings of room 1 (capacity 1) and one of room 2.
class ResourceRulesDiagnosticsTest : public ResourceRulesTest {
protected:
    // The expected texts below follow from these rows. Bookings 1 and 2 share room 1 from 11:00 to
    // 12:00, one more than its capacity, so both are violations. Booking 3 has the same hours as
    // booking 2 but another room, so it only adds to the checked records.
    void SetUp() override {
        ResourceRulesTest::SetUp();
        roomRule();
        book(1, 1, "2024-03-05T10:00:00", "2024-03-05T12:00:00");
        book(2, 1, "2024-03-05T11:00:00", "2024-03-05T13:00:00");
        book(3, 2, "2024-03-05T11:00:00", "2024-03-05T13:00:00");
        publish();
    }
    // Starts a run over all records.
    void startRun() {
        // Returns after the click on the check button, not when the run is over, so the caller
        // waits for the outcome. If the period dialog does not appear, the ASSERT leaves only this
        // helper and the calling test goes on.
        QTest::mouseClick(m_page->findChild<QToolButton*>(t("runDiagnostics")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([] { return shownDialog("diagnosticsPeriodDialog") != nullptr; }));
        QTest::mouseClick(shownDialog("diagnosticsPeriodDialog")->findChild<QPushButton*>(t("checkButton")),
                          Qt::LeftButton);
    }
};

TEST_F(ResourceRulesDiagnosticsTest, RunsOnTheWorkerOnceAtATimeAndOpensARecord) {
    const std::shared_ptr<RecordReader> reader = session()->recordReader();
    int held = 0;
    bool release = false;
    // The hold sleeps in 5 ms steps without blocking the event loop, so the page stays alive to be
    // examined while its result is kept back. The counter tells the test when a result has reached
    // the hold.
    reader->setResultHold([&](quint64) -> QCoro::Task<> {
        ++held;
        while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    });
    showPage();
    startRun();
    ASSERT_TRUE(spinUntil([&] { return held == 1; }));
    // Busy: the button gives way to the busy ring, and a second start does
    // nothing.
    EXPECT_TRUE(m_page->controller().diagnosticsRunning());
    EXPECT_TRUE(m_page->findChild<QWidget*>(t("diagnosticsBusy"))->isVisible());
    EXPECT_FALSE(m_page->findChild<QToolButton*>(t("runDiagnostics"))->isVisible());
    // The button is hidden now, so the second start goes to the controller directly. It has to
    // finish while the first run is still held, and it must not ask for a period again.
    waitForTask(m_page->controller().runDiagnostics());
    EXPECT_EQ(shownDialog("diagnosticsPeriodDialog"), nullptr);
    release = true;

    ASSERT_TRUE(spinUntil([] { return shownDialog("resourceDiagnosticsDialog") != nullptr; }));
    QWidget* result = shownDialog("resourceDiagnosticsDialog");
    EXPECT_FALSE(m_page->controller().diagnosticsRunning());
    EXPECT_EQ(result->findChild<QLabel*>(t("diagnosticsSummary"))->text(),
              t("Checked rules: 1. Checked records: 3. Violations: 2. Skipped without interval: 0. Skipped without "
                "resource: 0."));
    EXPECT_EQ(result->findChild<QLabel*>(t("diagnosticsPeriod"))->text(), t("Period: All records"));
    // The dialog can be visible before its lines are, hence a wait of its own for the two
    // violations.
    ASSERT_TRUE(spinUntil([&] { return result->findChildren<QFrame*>(t("diagnosticsLine")).size() == 2; }));
    // Room 1 has just two bookings, so conflicts=2 counts booking 1 itself along with booking 2.
    const QString first = result->findChildren<QLabel*>(t("diagnosticsLineText")).first()->text();
    EXPECT_EQ(first, t("blocking: Rooms | table=Bookings | record=1 (1) | field=Room | resource=Blue (1) | "
                       "interval=05.03.2024 10:00 - 05.03.2024 12:00 | conflicts=2"));

    // Index 1 is the second line, booking 2, which is why the visited route carries open_id=2.
    QTest::mouseClick(result->findChildren<QPushButton*>(t("diagnosticsOpen")).at(1), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !visited.isEmpty(); }));
    EXPECT_EQ(visited, QStringList{t("/entities?open_entity=booking&open_id=2")});
    EXPECT_EQ(shownDialog("resourceDiagnosticsDialog"), nullptr);
    // The hold refers to locals of this test, so it is taken off the reader before they go out of
    // scope.
    reader->setResultHold({});
}

TEST_F(ResourceRulesDiagnosticsTest, AFailingRunShowsWhy) {
    // The page is shown while the reader still works, so the closed reader is met by the run
    // started afterwards.
    showPage();
    // A reader that can no longer read.
    session()->recordReader()->closeNow();
    startRun();
    ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); }));
    EXPECT_TRUE(snack().startsWith(t("Could not run diagnostics: "))) << snack().toStdString();
    // A longer text than the prefix proves that a reason follows it.
    EXPECT_GT(snack().size(), t("Could not run diagnostics: ").size());
    EXPECT_EQ(shownDialog("resourceDiagnosticsDialog"), nullptr);
    // A failed run must also leave the busy state, or no further run could be started from the
    // page.
    EXPECT_FALSE(m_page->controller().diagnosticsRunning());
    EXPECT_TRUE(m_page->findChild<QToolButton*>(t("runDiagnostics"))->isEnabled());
}

TEST_F(ResourceRulesDiagnosticsTest, AResultAfterThePageWentIsDropped) {
    // This shared pointer keeps the reader within reach after the page is gone; the hold is
    // released and removed through it.
    const std::shared_ptr<RecordReader> reader = session()->recordReader();
    int held = 0;
    bool release = false;
    bool released = false;
    reader->setResultHold([&](quint64) -> QCoro::Task<> {
        ++held;
        while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Set as the hold ends, just before the code waiting for it can go on.
        released = true;
    });
    showPage();
    startRun();
    ASSERT_TRUE(spinUntil([&] { return held == 1; }));
    // The run is still suspended in the hold here, so its result arrives when there is no page
    // left to show it.
    m_page.reset();
    release = true;
    ASSERT_TRUE(spinUntil([&] { return released; }));
    // The flag only says that the hold is over. The extra 50 ms give a wrongly opened dialog time
    // to appear, so that the null check below means something.
    spinFor(50);
    EXPECT_EQ(shownDialog("resourceDiagnosticsDialog"), nullptr);
    reader->setResultHold({});
}

// The page as the program builds it: the router's route inside the frame,
// and "Open" leading to the record in the entity browser.
TEST_F(ResourceRulesDiagnosticsTest, ThroughTheAppRouterOpenShowsTheRecord) {
    // Declared before the state that is built on it, so it is destroyed after it.
    MemoryPreferenceStore prefs;
    AppState::Options options;
    options.documentsFolder = [this] { return path(t("docs")); };
    // Both feeds point at the local machine, so an update check does not depend on an outside
    // server. The test waits for that check to end before it takes the state apart.
    options.update.feeds.euFeedUrl = QUrl(t("http://127.0.0.1:9/feed.json"));
    options.update.feeds.ruFeedUrl = options.update.feeds.euFeedUrl;
    auto state = std::make_unique<AppState>(prefs, options);
    // The session and the builder switch are set before go(), so they are in place when the route
    // builds its page.
    state->dbSession().set(session());
    state->builderEnabled().setEnabled(true);
    auto view = std::make_unique<RouterView>(state->appRouter());
    view->resize(1000, 700);
    new SnackBarMessenger(view.get(), nullptr);
    view->show();
    state->appRouter().go(t("/builder/resource-rules"));
    auto* frame = qobject_cast<ShellPage*>(view->page());
    ASSERT_TRUE(frame);
    auto* page = qobject_cast<ResourceRulesPage*>(frame->child());
    ASSERT_TRUE(page);
    ASSERT_TRUE(spinUntil([&] { return !page->controller().loading(); }));
    EXPECT_EQ(page->controller().rules().size(), 1);

    QTest::mouseClick(page->findChild<QToolButton*>(t("runDiagnostics")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return shownDialog("diagnosticsPeriodDialog") != nullptr; }));
    QTest::mouseClick(shownDialog("diagnosticsPeriodDialog")->findChild<QPushButton*>(t("checkButton")),
                      Qt::LeftButton);
    // Waits for the buttons and not just for the dialog, because the lines may come later than the
    // window.
    ASSERT_TRUE(spinUntil([] {
        QWidget* result = shownDialog("resourceDiagnosticsDialog");
        return result && !result->findChildren<QPushButton*>(t("diagnosticsOpen")).isEmpty();
    }));
    QTest::mouseClick(shownDialog("resourceDiagnosticsDialog")->findChildren<QPushButton*>(t("diagnosticsOpen")).at(1),
                      Qt::LeftButton);

    // The browser opens booking 2 and drops the query.
    ASSERT_TRUE(spinUntil([&] {
        // The controller pointer is null until a browser exists. Selection and location are tested
        // in one condition, since either may be reached first.
        EntityBrowserController* browser = state->currentEntityBrowserController().value().data();
        return browser && browser->state().selectedId == SqlValue(2) &&
               state->appRouter().location().toString() == t("/entities");
    })) << state->appRouter().location().toString().toStdString();
    EXPECT_EQ(state->currentEntityBrowserController().value()->state().activeEntity, t("booking"));

    EXPECT_TRUE(QTest::qWaitFor([&] { return !state->appUpdate().value().checking; }, kWaitGuardMs));
    // The view was built on the state's router and goes first. After a short spin for pending
    // events the session is taken off, and only then is the state destroyed.
    view.reset();
    spinFor(20);
    state->dbSession().set(nullptr);
    state.reset();
}

// The line labels keep their height for each width they were asked for: it
// must stay the height the text needs, also after the font changes.
TEST(ResourceDiagnosticsDialogLines, LabelHeightsFollowTheWidthAndTheFont) {
    const QString text = QStringLiteral(
        "blocking: Rooms | table=Bookings | record=Morning meeting of the planning group (1) | field=Room | "
        "resource=Blue hall on the second floor (1) | interval=05.03.2024 10:00 - 05.03.2024 12:00 | conflicts=2");
    ResourceDiagnosticsView view;
    // One empty violation is enough, as the lines callback ignores the range it is asked for and
    // returns the same long text.
    view.result.violations = {ResourceBookingViolation{}};
    view.lines = [&](qsizetype, qsizetype) {
        return QList<DiagnosticViolationLine>{DiagnosticViolationLine{ResourceBookingViolation{}, text}};
    };
    ResourceDiagnosticsDialog dialog(view);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.findChild<QLabel*>(t("diagnosticsLineText")) != nullptr; }, kWaitGuardMs));
    QLabel* line = dialog.findChild<QLabel*>(t("diagnosticsLineText"));
    // The reference is an ordinary label with the same text, wrapping and interaction flags, so
    // its height is what the dialog's label has to report.
    QLabel plain(text);
    plain.setWordWrap(true);
    plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The same label is asked at 12 pixels and again at 20. A height remembered from the first
    // round would differ from the reference in the second.
    for (const int pixels : {12, 20}) {
        QFont font = line->font();
        font.setPixelSize(pixels);
        line->setFont(font);
        plain.setFont(font);
        for (const int width : {160, 320, 640})
            EXPECT_EQ(line->heightForWidth(width), plain.heightForWidth(width)) << pixels << " px at " << width;
    }
    // Both labels have the 20 pixel font by now. The narrower width needing more height shows that
    // the text really wraps, so the comparisons above were not between equal single lines.
    EXPECT_GT(line->heightForWidth(320), plain.heightForWidth(640));
}

}  // namespace
