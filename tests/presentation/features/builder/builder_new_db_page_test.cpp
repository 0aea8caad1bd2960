/*
 * Drives the creation of a database and the reference check from the builder page with its
 * widgets, then examines the two dialogs by themselves. The fixture opens an encrypted database as
 * the current session and hands the page pointers and callbacks, so that navigation, mode changes
 * and session switches end up in fixture members a test can compare. A test registers a handler
 * with whenModal before it triggers the dialog, because the handler has to act while the modal
 * dialog is up; then it waits for the outcome. The dialog tests at the end build their widgets
 * straight from a hand-made report, with no page or database.
 */
#include "application/builder/builder_page_dialogs.h"
#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/builder/new_db_dialog.h"
#include "presentation/features/builder/repair_report_dialog.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"
#include "when_modal.h"
#include "support/utf8_text.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The assertion returns from this helper alone, so after a missing button the calling handler
// still runs on.
void click(QWidget* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(t(button));
    ASSERT_TRUE(b) << button;
    b->click();
}

// Keeps the event loop turning in 10 ms slices, so dialogs, timers and queued calls proceed during
// the wait. After 30 seconds it gives up, and the caller turns the false result into a failure.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true in the last slice before the
    // time limit still counts.
    return done();
}

// The builder page over an open encrypted database with one table, with the
// catalogue's preferences in memory, a documents folder in the temporary
// folder and the app-wide reference check bridge.
class BuilderNewDbPageTest : public TempDirTest {
protected:
    // The schemas come before the table that is stored in them, and the session is set last, when
    // the database is complete. Session and fixture share ownership of the database.
    void SetUp() override {
        TempDirTest::SetUp();
        m_previous = SqliteDb::openEncrypted(emptyFile(t("previous.bq")));
        Sqlite3Executor exec(*m_previous);
        MetaRepo(exec).ensureSchema();
        builder::NewDbWork::ensurePresetSchema(exec);
        BuilderRepo(exec).createEntity(t("clients"), t("clients"), t("Clients"), false);
        // The name matters later: the reference check test expects Previous_Repair.log, spelled
        // like this name and not like the file previous.bq.
        sessions.set(std::make_shared<DbSession>(path(t("previous.bq")), 1, m_previous, t("Previous")));
    }
    // The page goes first, as it works on the session and the fixture's members. A test that
    // created a database leaves another session current, so both databases are disposed of;
    // otherwise the two calls reach the same object, and dispose has to accept the second one.
    void TearDown() override {
        m_page.reset();
        if (sessions.value()) sessions.value()->db()->dispose();
        m_previous->dispose();
    }

    BuilderPage& showPage() {
        BuilderPage::Options options;
        builder::BuilderPageState::Environment& env = options.environment;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.documentsFolder = [this] { return path(t("Documents")); };
        // Read at the moment the page asks, so a test sets location before it calls showPage.
        env.location = [this] { return location; };
        env.navigate = [this](const QString& to) { visited << to; };
        env.setBuilderEnabled = [this](bool on) { builderModes.push_back(on); };
        // Both ways to navigate share one recorder, so visited keeps their common order.
        options.navigate = env.navigate;
        options.repairAction = &repairAction;
        options.repairBusy = &repairBusy;
        // The new page is built before the assignment destroys the old one, so for a moment both
        // exist over the same observables. References to the old page end here.
        m_page = std::make_unique<BuilderPage>(options);
        m_page->resize(1000, 700);
        m_page->show();
        return *m_page;
    }
    void settle() {
        // Several passes, because work queued or timers started in one pass may get their turn in
        // a later one.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // The page keeps pointers to members declared here. They stand before m_page because members
    // are destroyed in reverse order, which makes them outlive it.
    DbSessionProvider sessions;
    MemoryPreferenceStore prefs;
    Observable<BuilderRepairReferencesAction> repairAction;
    Observable<bool> repairBusy{false};
    QUrl location{t("/builder")};
    QStringList visited;
    std::vector<bool> builderModes;
    std::unique_ptr<BuilderPage> m_page;

private:
    std::shared_ptr<SqliteDb> m_previous;
};

TEST_F(BuilderNewDbPageTest, TheNewDatabaseButtonCreatesFromTheTitleDialogAndCancelChangesNothing) {
    BuilderPage& page = showPage();
    settle();
    auto* button = page.findChild<QPushButton*>(t("builderNewDatabase"));
    ASSERT_TRUE(button);

    bool cancelled = false;
    whenModal(t("newDbDialog"), [&cancelled](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(t("newDbTitle"))->setText(t("Ignored"));
        click(dialog, "cancelButton");
        cancelled = true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // The dialog comes on the next turn of the loop; its run has ended, and
    // the creation with it, once the wait sees it cancelled.
    ASSERT_TRUE(waitUntil([&] { return cancelled && !page.state().loading(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(sessions.value()->path(), path(t("previous.bq")));
    // The title was filled in before Cancel, so a missing folder shows that the typed text led to
    // no file.
    EXPECT_FALSE(QFileInfo::exists(path(t("Documents/databases"))));
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_TRUE(builderModes.empty());

    // Holding the old session keeps its address in use, so the pointer comparison below cannot
    // take a new session for the old one.
    const std::shared_ptr<const DbSession> before = sessions.value();
    whenModal(t("newDbDialog"), [](QWidget* dialog) {
        // The outer spaces are dropped for the name, "Sales 2024!". The file name is also in lower
        // case, has an underscore for the inner space and loses the exclamation mark:
        // sales_2024.bq.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(t("newDbTitle")), t("  Sales 2024!  "));
        click(dialog, "createButton");
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sessions.value() != before && !page.state().loading(); }));
    EXPECT_EQ(sessions.value()->path(), path(t("Documents/databases/sales_2024.bq")));
    EXPECT_EQ(sessions.value()->name(), std::optional<QString>(t("Sales 2024!")));
    EXPECT_EQ(LastDbStore(prefs).loadDbList().back().name(), t("Sales 2024!"));
    // The previous database had the table clients, so an empty list shows that the page has
    // reloaded from the new one.
    EXPECT_TRUE(page.state().entities().isEmpty());
    EXPECT_FALSE(page.findChild<QWidget*>(t("builderLoading"))->isVisible());
    EXPECT_FALSE(page.findChild<QWidget*>(t("builderErrorBanner"))->isVisible());
    EXPECT_TRUE(visited.isEmpty());
}

TEST_F(BuilderNewDbPageTest, ACreationRequestAsksAtOnceAndACancelGoesBackToTheCatalogue) {
    location = QUrl(t("/builder?create_db=1"));
    // Cancel leads to the catalogue and switches the builder mode off; creating does neither. Shop
    // comes last because the check after the loop looks at the session it leaves behind.
    const struct {
        const char* title;  // none: Cancel
        QStringList visited;
        std::vector<bool> modes;
    } cases[] = {{nullptr, {t("/db?mode=pick")}, {false}}, {"Shop", {}, {}}};
    for (const auto& c : cases) {
        visited.clear();
        builderModes.clear();
        bool asked = false;
        // Registered before the page is shown, since here the page asks by itself, without a
        // click. The handler refers to locals of this round, so the round has to wait until it has
        // run.
        whenModal(t("newDbDialog"), [&asked, &c](QWidget* dialog) {
            asked = true;
            if (!c.title) return click(dialog, "cancelButton");
            dialog->findChild<QLineEdit*>(t("newDbTitle"))->setText(t(c.title));
            click(dialog, "createButton");
        });
        BuilderPage& page = showPage();
        ASSERT_TRUE(waitUntil([&] { return asked && !page.state().loading(); })) << (c.title ? c.title : "cancel");
        // Waited for separately, because the end of loading does not by itself say that the
        // request has been marked as handled. The recorded calls are compared after that.
        EXPECT_TRUE(waitUntil([&] { return page.state().createDbRequestHandled(); }));
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(builderModes, c.modes);
    }
    EXPECT_EQ(sessions.value()->path(), path(t("Documents/databases/shop.bq")));
}

TEST_F(BuilderNewDbPageTest, RegistersTheReferenceCheckAndItsBusyFlagWhileShown) {
    showPage();
    // Showing the page is not enough: the action is registered once the event loop has run.
    EXPECT_FALSE(repairAction.value());
    settle();
    ASSERT_TRUE(repairAction.value());
    EXPECT_FALSE(repairBusy.value());

    // Stays empty if the dialog never appears, which tells that failure apart from a flag that was
    // false.
    std::optional<bool> busyDuringReport;
    QString summary;
    whenModal(t("repairReportDialog"), [&](QWidget* dialog) {
        busyDuringReport = repairBusy.value();
        summary = dialog->findChild<QLabel*>(t("repairSummary"))->text();
        click(dialog, "okButton");
    });
    // The first parentheses fetch the action, the second start it. The report dialog opens during
    // this wait, and the flag is still true then, so the check counts as busy until the report is
    // closed.
    waitForTask(repairAction.value()());
    EXPECT_EQ(busyDuringReport, std::optional<bool>(true));
    EXPECT_EQ(summary, t("Updated rows: 0\nRemoved references: 0\nRenamed references: 0\nRemoved outdated widths: 0"));
    EXPECT_FALSE(repairBusy.value());
    EXPECT_TRUE(QFileInfo::exists(path(t("Previous_Repair.log"))));

    repairBusy.set(true);  // as if a check were still running when the page goes
    m_page.reset();
    // Action and flag outlive the page, so the page must clear both: an action left behind could
    // call into a destroyed page, and the flag would go on reading as busy.
    EXPECT_FALSE(repairAction.value());
    EXPECT_FALSE(repairBusy.value());
}

// The cases lie around the limit: 200 lines leave 200 - 80 = 120 uncounted on screen, 81 leave 1,
// and 80 leave none, so the extra line is absent. With 0 lines the heading is absent too.
TEST(RepairReportDialogTest, ShowsTheFirst80DetailLinesAndCountsTheRest) {
    const struct {
        int lines;
        bool logWritten;
        const char* more;  // none: no such line
    } cases[] = {{200, true, "More lines: 120"}, {81, false, "More lines: 1"}, {80, true, nullptr}, {0, true, nullptr}};
    for (const auto& c : cases) {
        builder::RepairReport report;
        report.summary = t("Updated rows: 1\nRemoved references: 2\nRenamed references: 0\nRemoved outdated widths: 0");
        if (c.logWritten) report.logPath = t("/data/Shop_Repair.log");
        for (int i = 1; i <= c.lines; ++i) report.details << t("line %1").arg(i);
        RepairReportDialog dialog(report);
        EXPECT_EQ(dialog.windowTitle(), t("Reference check"));
        EXPECT_EQ(dialog.findChild<QLabel*>(t("repairSummary"))->text(), report.summary);
        auto* logLine = dialog.findChild<QLabel*>(t("repairLogPath"));
        // A missing label and an empty one both compare as an empty string, so either form passes
        // when no log was written.
        EXPECT_EQ(logLine ? logLine->text() : QString(),
                  c.logWritten ? t("Repair log saved: /data/Shop_Repair.log") : QString());
        auto* heading = dialog.findChild<QLabel*>(t("repairDetailsHeading"));
        auto* details = dialog.findChild<QLabel*>(t("repairDetails"));
        EXPECT_EQ(heading != nullptr, c.lines > 0) << c.lines;
        // Splitting an empty text gives one empty string, not an empty list, so with 0 lines a
        // details label that exists at all would fail here.
        if (details) {
            const QStringList shown = details->text().split(QLatin1Char('\n'));
            EXPECT_EQ(shown, report.details.mid(0, 80)) << c.lines;
        }
        auto* more = dialog.findChild<QLabel*>(t("repairMoreLines"));
        EXPECT_EQ(more ? more->text() : QString(), c.more ? t(c.more) : QString()) << c.lines;
        auto* ok = dialog.findChild<QPushButton*>(t("okButton"));
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->text(), t("OK"));
    }
}

// Both dialogs in English and Russian, light and dark, at their smallest
// size: no text is cut. With BRELLOQUIN_RENDER_DIR set, each is also saved
// there as a PNG to look at.
TEST(BuilderNewDbDialogsLookTest, TextsFitAtTheSmallestSize) {
    builder::RepairReport report;
    report.summary = t("Updated rows: 3\nRemoved references: 2\nRenamed references: 0\nRemoved outdated widths: 1");
    report.logPath = t("/home/user/Documents/databases/Shop_Repair.log");
    // With 100 lines, 20 are over the limit of 80, so the line that counts the rest is present and
    // gets measured too.
    for (int i = 1; i <= 100; ++i)
        report.details << t("view_preset rowid=%1 updated columns_json: removedRefs=1").arg(i);
    const QString renderDir = qEnvironmentVariable("BRELLOQUIN_RENDER_DIR");
    for (const char* language : {"en", "ru"}) {
        QTranslator translator;
        if (QString::fromLatin1(language) == t("ru")) {
            ASSERT_TRUE(translator.load(t("brelloquin_ru"), t(":/i18n")));
            // Must come before the dialogs are built below, so that they take their texts from it.
            QCoreApplication::installTranslator(&translator);
        }
        for (const bool dark : {false, true}) {
            QPalette palette = QApplication::palette();
            if (dark) {
                palette.setColor(QPalette::Window, QColor(0x1c, 0x1b, 0x1f));
                palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe1, 0xe5));
                palette.setColor(QPalette::Base, QColor(0x2b, 0x29, 0x30));
                palette.setColor(QPalette::Text, QColor(0xe6, 0xe1, 0xe5));
                palette.setColor(QPalette::Button, QColor(0x2b, 0x29, 0x30));
                palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe1, 0xe5));
            }
            NewDbDialog newDb;
            RepairReportDialog repair(report);
            // The casts give both pointers one type, without which the braced list has no element
            // type to deduce.
            for (QDialog* dialog : {static_cast<QDialog*>(&newDb), static_cast<QDialog*>(&repair)}) {
                // Set on the dialog and not on the application, so other tests keep their palette.
                dialog->setPalette(palette);
                dialog->show();
                dialog->resize(dialog->minimumSizeHint());
                // Lets the layout apply the new size before widths are read.
                QApplication::processEvents();
                const std::string label =
                    std::string(language) + (dark ? " dark " : " light ") + dialog->objectName().toStdString();
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    EXPECT_GE(b->width(), b->minimumSizeHint().width()) << label << " " << b->text().toStdString();
                for (QLabel* l : dialog->findChildren<QLabel*>()) {
                    // A hidden label may not have been laid out, and a wrapping one may be
                    // narrower than its text because it breaks into lines.
                    if (!l->isVisible() || l->wordWrap()) continue;
                    EXPECT_GE(l->width(), l->minimumSizeHint().width()) << label << " " << l->text().toStdString();
                }
                if (!renderDir.isEmpty())
                    dialog->grab().save(
                        QDir(renderDir).filePath(QString::fromStdString(label).replace(' ', '_') + t(".png")));
                dialog->hide();
            }
            if (QString::fromLatin1(language) == t("ru")) {
                // Shows that the translation took effect; otherwise the width checks would have
                // measured the English texts again.
                EXPECT_EQ(newDb.windowTitle(), t("Новая база"));
                EXPECT_EQ(repair.windowTitle(), t("Проверка ссылок"));
                EXPECT_EQ(repair.findChild<QLabel*>(t("repairMoreLines"))->text(), t("Еще строк: 20"));
            }
        }
        // Later tests compare English texts, so the Russian ones must go. In the English round
        // nothing was installed and the call merely returns false.
        QCoreApplication::removeTranslator(&translator);
    }
}

}  // namespace
