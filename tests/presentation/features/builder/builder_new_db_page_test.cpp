#include "application/builder/builder_page_dialogs.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/builder_page.h"
#include "presentation/features/builder/repair_report_dialog.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString t(const char* s) { return QString::fromUtf8(s); }

// Runs `act` on the modal dialog named `name` as soon as it is shown; the
// calling test goes on while the dialog runs.
void whenModal(const QString& name, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != name) return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

void click(QWidget* dialog, const char* button) {
    auto* b = dialog->findChild<QPushButton*>(t(button));
    ASSERT_TRUE(b) << button;
    b->click();
}

bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) QTest::qWait(10);
    return done();
}

// The builder page over an open encrypted database with one table, with the
// catalogue's preferences in memory, a documents folder in the temporary
// folder and the app-wide reference check bridge.
class BuilderNewDbPageTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_previous = SqliteDb::openEncrypted(emptyFile(t("previous.bq")));
        Sqlite3Executor exec(*m_previous);
        MetaRepo(exec).ensureSchema();
        exec.rawUpdate(
            t("CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT "
              "NOT NULL, columns_json TEXT, widths_json TEXT, filters_json TEXT, group_by_json TEXT, sort_json "
              "TEXT);"
              "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"
              "INSERT INTO meta_entity (entity_key, table_name, title) VALUES ('clients', 'clients', 'Clients');"));
        sessions.set(std::make_shared<DbSession>(path(t("previous.bq")), 1, m_previous, t("Previous")));
    }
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
        env.location = [this] { return location; };
        env.navigate = [this](const QString& to) { visited << to; };
        env.setBuilderEnabled = [this](bool on) { builderModes << on; };
        options.navigate = env.navigate;
        options.repairAction = &repairAction;
        options.repairBusy = &repairBusy;
        m_page = std::make_unique<BuilderPage>(options);
        m_page->resize(1000, 700);
        m_page->show();
        return *m_page;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    DbSessionProvider sessions;
    MemoryPreferenceStore prefs;
    Observable<BuilderRepairReferencesAction> repairAction;
    Observable<bool> repairBusy{false};
    QUrl location{t("/builder")};
    QStringList visited;
    QList<bool> builderModes;
    std::unique_ptr<BuilderPage> m_page;

private:
    std::shared_ptr<SqliteDb> m_previous;
};

TEST_F(BuilderNewDbPageTest, TheNewDatabaseButtonCreatesFromTheTitleDialogAndCancelChangesNothing) {
    BuilderPage& page = showPage();
    settle();
    auto* button = page.findChild<QPushButton*>(t("builderNewDatabase"));
    ASSERT_TRUE(button);

    whenModal(t("newDbDialog"), [](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(t("newDbTitle"))->setText(t("Ignored"));
        click(dialog, "cancelButton");
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_EQ(sessions.value()->path(), path(t("previous.bq")));
    EXPECT_FALSE(QFileInfo::exists(path(t("Documents/databases"))));
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_TRUE(builderModes.isEmpty());

    const std::shared_ptr<const DbSession> before = sessions.value();
    whenModal(t("newDbDialog"), [](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(t("newDbTitle")), t("  Sales 2024!  "));
        click(dialog, "createButton");
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sessions.value() != before && !page.state().loading(); }));
    EXPECT_EQ(sessions.value()->path(), path(t("Documents/databases/sales_2024.bq")));
    EXPECT_EQ(sessions.value()->name(), std::optional<QString>(t("Sales 2024!")));
    EXPECT_EQ(LastDbStore(prefs).loadDbList().back().name(), t("Sales 2024!"));
    EXPECT_TRUE(page.state().entities().isEmpty());
    EXPECT_FALSE(page.findChild<QWidget*>(t("builderLoading"))->isVisible());
    EXPECT_FALSE(page.findChild<QWidget*>(t("builderErrorBanner"))->isVisible());
    EXPECT_TRUE(visited.isEmpty());
}

TEST_F(BuilderNewDbPageTest, ACreationRequestAsksAtOnceAndACancelGoesBackToTheCatalogue) {
    location = QUrl(t("/builder?create_db=1"));
    const struct {
        const char* title;  // none: Cancel
        QStringList visited;
        QList<bool> modes;
    } cases[] = {{nullptr, {t("/db?mode=pick")}, {false}}, {"Shop", {}, {}}};
    for (const auto& c : cases) {
        visited.clear();
        builderModes.clear();
        bool asked = false;
        whenModal(t("newDbDialog"), [&asked, &c](QWidget* dialog) {
            asked = true;
            if (!c.title) return click(dialog, "cancelButton");
            dialog->findChild<QLineEdit*>(t("newDbTitle"))->setText(t(c.title));
            click(dialog, "createButton");
        });
        BuilderPage& page = showPage();
        ASSERT_TRUE(waitUntil([&] { return asked && !page.state().loading(); })) << (c.title ? c.title : "cancel");
        QTest::qWait(50);
        EXPECT_TRUE(page.state().createDbRequestHandled());
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(builderModes, c.modes);
    }
    EXPECT_EQ(sessions.value()->path(), path(t("Documents/databases/shop.bq")));
}

TEST_F(BuilderNewDbPageTest, RegistersTheReferenceCheckAndItsBusyFlagWhileShown) {
    showPage();
    EXPECT_FALSE(repairAction.value());
    settle();
    ASSERT_TRUE(repairAction.value());
    EXPECT_FALSE(repairBusy.value());

    std::optional<bool> busyDuringReport;
    QString summary;
    whenModal(t("repairReportDialog"), [&](QWidget* dialog) {
        busyDuringReport = repairBusy.value();
        summary = dialog->findChild<QLabel*>(t("repairSummary"))->text();
        click(dialog, "okButton");
    });
    waitForTask(repairAction.value()());
    EXPECT_EQ(busyDuringReport, std::optional<bool>(true));
    EXPECT_EQ(summary, t("Updated rows: 0\nRemoved references: 0\nRenamed references: 0\nRemoved outdated widths: 0"));
    EXPECT_FALSE(repairBusy.value());
    EXPECT_TRUE(QFileInfo::exists(path(t("Previous_Repair.log"))));

    repairBusy.set(true);  // as if a check were still running when the page goes
    m_page.reset();
    EXPECT_FALSE(repairAction.value());
    EXPECT_FALSE(repairBusy.value());
}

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
        EXPECT_EQ(logLine ? logLine->text() : QString(),
                  c.logWritten ? t("Repair log saved: /data/Shop_Repair.log") : QString());
        auto* heading = dialog.findChild<QLabel*>(t("repairDetailsHeading"));
        auto* details = dialog.findChild<QLabel*>(t("repairDetails"));
        EXPECT_EQ(heading != nullptr, c.lines > 0) << c.lines;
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

}  // namespace
