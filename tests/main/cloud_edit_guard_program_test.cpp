#include "app_main_cloud_sync_fixture.h"

#include "application/db/cloud_structure_edit_policy.h"
#include "presentation/features/calendar_builder/calendar_builder_page.h"

namespace {

// The rows of the tables that make the structure (the calendars once the
// calendar builder made their table), and its version.
QStringList guardedStructure(Sqlite3Executor& exec) {
    QStringList out;
    QStringList reads = {
        QStringLiteral("SELECT entity_key || ':' || scope || ':' || coalesce(field_name, '') FROM meta_rule"),
        QStringLiteral("SELECT entity_key || ':' || name FROM meta_field ORDER BY entity_key, name"),
        QStringLiteral("SELECT value FROM app_meta WHERE key = 'meta_version'")};
    if (!exec.rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'calendar_view'")).empty())
        reads << QStringLiteral("SELECT name FROM calendar_view ORDER BY id");
    for (const QString& sql : reads)
        for (const SqlRow& row : exec.rawQuery(sql)) out << row.at(0).toText();
    return out;
}

// The top bar on screen.
TopBar* shownTopBar(QWidget& view) {
    for (TopBar* bar : view.findChildren<TopBar*>())
        if (bar->isVisible()) return bar;
    return nullptr;
}

// In a database linked to the cloud, with the cloud edit mode off, the
// changes of the structure that the builder's own pages make past its table
// editor are refused too, with the reason where each page says what went
// wrong: the top bar's "Check links" with a reference to repair, and a new
// calendar of the calendar builder. The file keeps its structure. Once the
// builder's switch holds the cloud edit mode, "Check links" repairs.
TEST_F(AppMainCloudSyncTest, CheckLinksAndACalendarOutsideTheCloudEditModeAreRefusedWithTheReason) {
    openLinkedDatabase([](Sqlite3Executor& exec) {
        addItemTable(exec, QStringLiteral("(1, 'Apple')"));
        exec.rawUpdate(QStringLiteral("INSERT INTO meta_rule (entity_key, scope, field_name, when_expr) "
                                      "VALUES ('item', 'field', 'ghost', '1')"));
    });
    m_view.resize(1400, 900);
    m_view.show();
    Sqlite3Executor exec(*m_session->db());
    const QStringList before = guardedStructure(exec);
    const QString refusal = CloudStructureEditPolicy::refusalText(QStringLiteral("shop"));

    SCOPED_TRACE("check links");
    BuilderPage* builder = showBuilder(*m_app, m_view);
    ASSERT_TRUE(builder) << "the builder did not show the table";
    auto* banner = builder->findChild<QLabel*>(QStringLiteral("builderErrorBanner"));
    ASSERT_TRUE(banner);
    TopBar* topBar = shownTopBar(m_view);
    ASSERT_TRUE(topBar && topBar->checkLinksButton() && topBar->checkLinksButton()->isVisible());
    // A repair that was kept shows its report: closed, so that the test
    // fails instead of waiting on it.
    QObject keptReport;
    answerWhenShown(
        QStringLiteral("repairReportDialog"), [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        keptReport);
    QTest::mouseClick(topBar->checkLinksButton(), Qt::LeftButton);
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return banner->isVisible(); })) << "nothing was said";
    EXPECT_EQ(banner->text(), refusal);
    EXPECT_EQ(guardedStructure(exec), before);

    SCOPED_TRACE("a new calendar");
    dismissSnackBars();
    m_app->state().appRouter().go(QStringLiteral("/builder/calendars"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QPushButton* newView = nullptr;
    ASSERT_TRUE(appMainSyncSpinUntil([&] {
        newView = nullptr;
        for (QPushButton* b : m_view.findChildren<QPushButton*>(QStringLiteral("calendarNewView")))
            if (b->isVisible() && b->isEnabled()) newView = b;
        return newView != nullptr;
    })) << "the calendar builder did not show";
    QObject answers;
    answerWhenShown(
        QStringLiteral("calendarTextPrompt"),
        [](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("calendarTextPromptField"))->setText(QStringLiteral("Week"));
            dialog->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
        },
        answers);
    QTest::mouseClick(newView, Qt::LeftButton);
    const QString calendarRefusal = QStringLiteral("Calendar change failed: ") + refusal;
    EXPECT_TRUE(appMainSyncSpinUntil([&] { return snackTexts().contains(calendarRefusal); }))
        << qPrintable(snackTexts().join(QLatin1Char('\n')));
    EXPECT_EQ(guardedStructure(exec).mid(0, before.size()), before);
    EXPECT_EQ(guardedStructure(exec).size(), before.size()) << "a calendar was kept";

    SCOPED_TRACE("check links in the cloud edit mode");
    builder = showBuilder(*m_app, m_view);
    ASSERT_TRUE(builder);
    QCheckBox* editSwitch = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeCloudEditMode(*builder, editSwitch));
    QObject reportAnswers;
    answerWhenShown(
        QStringLiteral("repairReportDialog"),
        [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }, reportAnswers);
    topBar = shownTopBar(m_view);
    ASSERT_TRUE(topBar && topBar->checkLinksButton());
    QTest::mouseClick(topBar->checkLinksButton(), Qt::LeftButton);
    EXPECT_TRUE(appMainSyncSpinUntil(
        [&] {
            return exec.rawQuery(QStringLiteral("SELECT field_name FROM meta_rule")).front().at(0).isNull();
        }))
        << "the repair was not kept";
}

// The banner that asks for the cloud edit mode goes within a second of the
// mode being on: it follows the mode, not the next change or reload.
TEST_F(AppMainCloudSyncTest, TheBannerAskingForTheCloudEditModeGoesOnceTheModeIsOn) {
    openLinkedDatabase([](Sqlite3Executor& exec) {
        addItemTable(exec, QStringLiteral("(1, 'Apple')"));
        exec.rawUpdate(QStringLiteral("INSERT INTO meta_rule (entity_key, scope, field_name, when_expr) "
                                      "VALUES ('item', 'field', 'ghost', '1')"));
    });
    m_view.resize(1360, 860);
    m_view.show();
    BuilderPage* builder = showBuilder(*m_app, m_view);
    ASSERT_TRUE(builder) << "the builder did not show the table";
    auto* banner = builder->findChild<QLabel*>(QStringLiteral("builderErrorBanner"));
    ASSERT_TRUE(banner);
    TopBar* topBar = shownTopBar(m_view);
    ASSERT_TRUE(topBar && topBar->checkLinksButton());
    QObject reports;
    answerWhenShown(
        QStringLiteral("repairReportDialog"), [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        reports);
    QTest::mouseClick(topBar->checkLinksButton(), Qt::LeftButton);
    ASSERT_TRUE(appMainSyncSpinUntil([&] { return banner->isVisible(); })) << "nothing was said";
    ASSERT_EQ(banner->text(), CloudStructureEditPolicy::refusalText(QStringLiteral("shop")));

    QCheckBox* editSwitch = nullptr;
    ASSERT_NO_FATAL_FAILURE(takeCloudEditMode(*builder, editSwitch));
    // The mode is on: the banner is gone with it, not at a later reload.
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isVisible()) << "the banner stayed: " << qPrintable(banner->text());
}

}  // namespace
