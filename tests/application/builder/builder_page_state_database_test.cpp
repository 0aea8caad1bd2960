/*
 * Checks how the builder page state creates databases and repairs stale references, using real
 * SQLite files in a temporary folder. Each fixture builds an environment from a session provider,
 * scripted dialogs and callbacks, loads a state from it and runs the state's tasks to their end.
 * The creation tests then look at the published session, the files on disk, the catalogue's
 * preferences and the recorded navigation. The repair tests compare the rows, the version stamp,
 * the shown report and the log. Answers, locations and failures have to be in place before the
 * task starts, because the task meets them while it runs.
 */
#include "application/builder/builder_page_state.h"

#include "application/db/db_path_utils.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "builder_repo_fixture.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/structure_write_guard.h"
#include "support/coro_wait.h"
#include "support/failing_write_store.h"
#include "support/gtest_printers.h"
#include "support/utf8_text.h"
#include "support/file_triggers.h"

#include <QDir>
#include <QFile>

#include <vector>

#include <gtest/gtest.h>

using namespace builder;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison in the test.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Answers the page's dialogs in the user's place and keeps what they were
// shown.
class PageStateDbScriptedDialogs : public BuilderPageDialogs {
public:
    // The answers to "New database", in order; none is Cancel.
    QList<std::optional<QString>> titles;
    // Counts the questions, cancelled ones included, which shows whether a second run asked again.
    int titlesAsked = 0;
    QList<RepairReport> reports;
    // Runs while the report is open.
    std::function<void()> whileReportShown;

    // The table dialogs are cancelled or refused, so no test here gets past a question about a
    // table.
    std::optional<NewEntityResult> askNewEntity() override { return std::nullopt; }
    std::optional<EditEntityResult> askEditEntity(const EditEntityForm&) override { return std::nullopt; }
    bool confirmDeleteEntity(const QString&, const BuilderEntityDeleteImpact&) override { return false; }
    bool confirmCleanupEntityMeta(const QString&) override { return false; }
    std::optional<QString> askDbName() override {
        ++titlesAsked;
        // An exhausted list also answers Cancel, so a test must refill it before each creation it
        // wants to succeed.
        return titles.isEmpty() ? std::nullopt : titles.takeFirst();
    }
    void showRepairReport(const RepairReport& report) override {
        // The report is stored before the callback runs, so it is already counted if the callback
        // starts another check.
        reports << report;
        if (whileReportShown) whileReportShown();
    }
};

// Gives the first column of the first row. The query must return at least one row, since front()
// needs one.
SqlValue scalarOf(SqliteDb& db, const QString& sql) {
    Sqlite3Executor exec(db);
    return exec.rawQuery(sql).front().at(0);
}

// New databases from the builder: a documents folder in the temporary
// folder, the catalogue's preferences in memory and an open database that
// the new one replaces.
class BuilderNewDbTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The fixture keeps its own reference to this handle, so tests can ask whether it is still
        // open after the session has been replaced.
        m_previous = SqliteDb::openEncrypted(emptyFile(t("previous.bq")));
        Sqlite3Executor exec(*m_previous);
        MetaRepo(exec).ensureSchema();
        exec.rawUpdate(
            t("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) "
              "VALUES ('kept');"));
        sessions.set(std::make_shared<DbSession>(path(t("previous.bq")), 1, m_previous, t("Previous")));
        // One entry is listed from the start, so a list of size 1 means that nothing was added.
        prefs.setString(t("db_list"), t(R"([{"id":"1","name":"Previous","path":"p","createdAt":"c"}])"));
    }
    // The state is dropped before the databases are closed. If no database was created, the
    // session's handle and m_previous are the same object; otherwise they are two handles and both
    // need closing.
    void TearDown() override {
        m_state.reset();
        if (sessions.value()) sessions.value()->db()->dispose();
        m_previous->dispose();
    }

    // Builds a new state over the current session and preferences and drops the one before, so a
    // reference from an earlier call must not be used any more. Empty contents leave the creation
    // of the schema to the page's own steps.
    BuilderPageState& state(NewDbWork::Contents contents = {}) {
        BuilderPageState::Environment env;
        env.sessions = &sessions;
        env.dialogs = dialogs;
        env.prefs = &prefs;
        env.documentsFolder = [this] { return path(t("Documents")); };
        // Reads the member at the time of the call, so a test can change the location without
        // touching the environment.
        env.location = [this] { return location; };
        env.navigate = [this](const QString& to) { visited << to; };
        env.setBuilderEnabled = [this](bool on) { builderModes.push_back(on); };
        env.newDbContents = std::move(contents);
        m_state = std::make_unique<BuilderPageState>(env);
        // The page's first load.
        m_state->reload();
        return *m_state;
    }
    QString databases() const { return path(t("Documents/databases")); }
    QStringList databaseFiles() const {
        // Folders are listed along with files, so a leftover of either kind is noticed. A missing
        // folder gives an empty list.
        return QDir(databases()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Runs the creation task to its end. An error that escapes the task fails the test, because
    // failures are expected in the state's error text; a missing result counts as false.
    bool create() {
        const CoroOutcome<bool> out = runToEnd(m_state->createNewDb());
        EXPECT_FALSE(out.error);
        return out.value.value_or(false);
    }
    // The previous database still answers.
    void expectPreviousOpen() {
        ASSERT_TRUE(sessions.value());
        // Compares the handles themselves: reopening the same file would not be enough.
        EXPECT_EQ(sessions.value()->db(), m_previous);
        EXPECT_EQ(scalarOf(*m_previous, t("SELECT text FROM notes")).toText(), t("kept"));
    }

    DbSessionProvider sessions;
    // A store in memory; setting failingKey picks the key whose write fails.
    FailingWriteStore prefs;
    std::shared_ptr<PageStateDbScriptedDialogs> dialogs = std::make_shared<PageStateDbScriptedDialogs>();
    QUrl location{t("/builder")};
    QStringList visited;
    std::vector<bool> builderModes;

private:
    std::shared_ptr<SqliteDb> m_previous;
    std::unique_ptr<BuilderPageState> m_state;
};

TEST_F(BuilderNewDbTest, CreatesPublishesAndListsEachNewDatabase) {
    // The expected names show the rule: "Sales 2024!" is lowered, its space becomes an underscore
    // and the mark is dropped, giving sales_2024.bq. Letters outside Latin are kept. "?!" leaves
    // nothing usable, so the file is called db.bq. A name already taken gets a number, hence
    // shop.bq, shop_1.bq and shop_2.bq, while the shown title stays as typed apart from the outer
    // spaces.
    const struct {
        const char* title;
        const char* file;
        const char* name;
    } cases[] = {{"Sales 2024!", "sales_2024.bq", "Sales 2024!"},
                 {"  Моя база ", "моя_база.bq", "Моя база"},
                 {"?!", "db.bq", "?!"},
                 {"Shop", "shop.bq", "Shop"},
                 {"Shop", "shop_1.bq", "Shop"},
                 {"Shop", "shop_2.bq", "Shop"}};
    // One state serves all the cases: the numbered names depend on the files left by the earlier
    // ones.
    BuilderPageState& s = state();
    // Starts at the entry put in by SetUp; the six cases raise it from 2 to 7.
    int listed = 1;
    for (const auto& c : cases) {
        dialogs->titles = {t(c.title)};
        // Keeps the old session alive past its replacement, so that its handle can be asked below
        // whether it was closed.
        const std::shared_ptr<const DbSession> before = sessions.value();
        ASSERT_TRUE(create()) << c.title;
        const QString file = QDir(databases()).filePath(t(c.file));
        const std::shared_ptr<const DbSession> now = sessions.value();
        ASSERT_TRUE(now) << c.title;
        EXPECT_NE(now, before) << c.title;
        // The previous handle was closed first.
        EXPECT_TRUE(before->db()->isDisposed()) << c.title;
        EXPECT_EQ(now->path(), file);
        EXPECT_EQ(now->name(), std::optional<QString>(t(c.name)));
        EXPECT_EQ(now->schemaVersion(), 1);
        // Two different numbers: the session carries version 1, while the schema version stored in
        // app_meta is 2.
        EXPECT_EQ(scalarOf(*now->db(), t("SELECT value FROM app_meta WHERE key = 'schema_version'")).toText(), t("2"));

        const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
        ASSERT_EQ(entries.size(), ++listed) << c.title;
        // The old entry stays in front, so new databases are added at the end of the list.
        EXPECT_EQ(entries.front().name(), t("Previous"));
        EXPECT_EQ(entries.back().name(), t(c.name));
        EXPECT_EQ(entries.back().path(), file);
        EXPECT_FALSE(entries.back().cloudDbName());
        // The last path is stored in its normalized form, unlike the path in the list entry, which
        // is compared as it is.
        EXPECT_EQ(LastDbStore(prefs).loadPath(), std::optional<QString>(normalizePathKey(file)));
        EXPECT_TRUE(LastDbStore(prefs).loadLastOpenOk());
        EXPECT_FALSE(s.loading());
        EXPECT_FALSE(s.error()) << s.error().value_or(QString()).toStdString();
        EXPECT_TRUE(s.entities().isEmpty());
    }
    // The entries have distinct ids.
    const QList<DbEntry> entries = LastDbStore(prefs).loadDbList();
    // A set drops duplicates, so equal sizes mean that no id occurs twice.
    QSet<QString> ids;
    for (const DbEntry& e : entries) ids.insert(e.id());
    EXPECT_EQ(ids.size(), entries.size());
    // Creation from the button stays on the page: it neither navigates nor switches the builder
    // mode.
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_TRUE(builderModes.empty());
}

TEST_F(BuilderNewDbTest, CancelOrABlankTitleCreatesNothing) {
    BuilderPageState& s = state();
    // No answer stands for Cancel; the blank one is a title that is empty once its spaces are
    // trimmed.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(t("   "))}) {
        dialogs->titles = {answer};
        EXPECT_FALSE(create());
        expectPreviousOpen();
        // Even the folder must be absent, so the title has to be checked before anything is made
        // on disk.
        EXPECT_FALSE(QFileInfo::exists(databases()));
        EXPECT_EQ(LastDbStore(prefs).loadDbList().size(), 1);
        EXPECT_FALSE(s.loading());
        EXPECT_FALSE(s.error()) << s.error().value_or(QString()).toStdString();
    }
    EXPECT_TRUE(visited.isEmpty());
    EXPECT_TRUE(builderModes.empty());
}

TEST_F(BuilderNewDbTest, ARequestRunsOnceAndReturnsToTheCatalogueWhenNothingWasCreated) {
    // The first two cases ask but create nothing, so they leave the builder mode and go back to
    // the catalogue. The third creates a database and stays. The last two carry no active request,
    // so their ready answer "Shop" must remain unused.
    const struct {
        const char* location;
        std::optional<QString> answer;
        int asked;
        QStringList visited;
        std::vector<bool> modes;
    } cases[] = {
        {"/builder?create_db=1", std::nullopt, 1, {t("/db?mode=pick")}, {false}},
        {"/builder?create_db=1", t(""), 1, {t("/db?mode=pick")}, {false}},
        {"/builder?create_db=1", t("Shop"), 1, {}, {}},
        {"/builder?create_db=0", t("Shop"), 0, {}, {}},
        {"/builder", t("Shop"), 0, {}, {}},
    };
    for (const auto& c : cases) {
        location = QUrl(t(c.location));
        visited.clear();
        builderModes.clear();
        dialogs->titlesAsked = 0;
        dialogs->titles = {c.answer};
        // A new state for each case, because the mark that the request was handled belongs to the
        // state. It is built after the location is set.
        BuilderPageState& s = state();
        waitForTask(s.maybeRunCreateDbRequest());
        // A second run in the same page does nothing.
        waitForTask(s.maybeRunCreateDbRequest());
        // Checked after both runs: had the second one asked again, the count would be 2, even for
        // a cancelled dialog.
        EXPECT_EQ(dialogs->titlesAsked, c.asked) << c.location;
        EXPECT_EQ(s.createDbRequestHandled(), c.asked == 1) << c.location;
        EXPECT_EQ(visited, c.visited) << c.location;
        EXPECT_EQ(builderModes, c.modes) << c.location;
    }
    // Three cases offer "Shop" but one may use it. A second creation would have produced
    // shop_1.bq.
    EXPECT_TRUE(QFileInfo::exists(QDir(databases()).filePath(t("shop.bq"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(databases()).filePath(t("shop_1.bq"))));
}

TEST_F(BuilderNewDbTest, AFailureBeforePublishingKeepsThePreviousDatabaseAndLeavesNoFile) {
    const struct {
        const char* name;
        bool folderTaken;
        NewDbWork::Contents contents;
        const char* banner;
    } cases[] = {
        {"folder path taken by a file", true, {}, "Cannot create folder: "},
        {"failing schema step", false,
         [](DbExecutor& db) {
             // These contents replace the normal schema step. They first do real work, so the
             // failure comes when the new file already has tables in it.
             db.rawUpdate(t("PRAGMA user_version = 1;"));
             MetaRepo(db).ensureSchema();
             // The same table again: SQLite refuses it.
             db.rawUpdate(t("CREATE TABLE meta_entity (x TEXT);"));
         },
         "already exists"},
    };
    for (const auto& c : cases) {
        // Both ways in are tried, since a failed request also has to return to the catalogue while
        // the button stays on the page.
        for (const bool request : {false, true}) {
            const std::string label = std::string(c.name) + (request ? " (request)" : " (button)");
            // The path may hold a folder or a plain file from the round before, and each needs its
            // own call to remove it.
            QDir(databases()).removeRecursively();
            QFile::remove(databases());
            if (c.folderTaken) {
                // The parent folder must exist for the blocking file to be created in it.
                QDir().mkpath(path(t("Documents")));
                QFile blocker(databases());
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            }
            location = QUrl(t(request ? "/builder?create_db=1" : "/builder"));
            visited.clear();
            builderModes.clear();
            dialogs->titles = {t("Shop")};
            BuilderPageState& s = state(c.contents);
            if (request)
                waitForTask(s.maybeRunCreateDbRequest());
            else
                EXPECT_FALSE(create()) << label;
            EXPECT_FALSE(s.loading()) << label;
            ASSERT_TRUE(s.error()) << label;
            // The banner must name the cause: the text about the folder, or SQLite's own message
            // about the existing table.
            EXPECT_TRUE(s.error()->contains(t(c.banner))) << label << ": " << s.error()->toStdString();
            expectPreviousOpen();
            if (!c.folderTaken) {
                // Skipped when the path is a file, as there is no folder to list. In the other
                // case the half-made database must be gone.
                EXPECT_EQ(databaseFiles(), QStringList()) << label;
            }
            EXPECT_EQ(LastDbStore(prefs).loadDbList().size(), 1) << label;
            // A failed request ends like a cancelled one, with one visit to the catalogue and the
            // builder mode switched off.
            EXPECT_EQ(visited, request ? QStringList{t("/db?mode=pick")} : QStringList()) << label;
            EXPECT_EQ(builderModes, request ? std::vector<bool>{false} : std::vector<bool>()) << label;
        }
    }
}

TEST_F(BuilderNewDbTest, AFailingPreferenceStoreAfterPublishingKeepsTheNewDatabaseOpen) {
    // Each key makes a different preference write fail. All of these writes come after the new
    // database has become the session, so none of them may undo it.
    for (const char* key : {"db_list", "last_db_path", "last_db_open_ok"}) {
        prefs.failingKey = t(key);
        dialogs->titles = {t("Shop")};
        BuilderPageState& s = state();
        // Creation still counts as successful; the failed write is reported through the error text
        // alone.
        EXPECT_TRUE(create()) << key;
        const std::shared_ptr<const DbSession> now = sessions.value();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->name(), std::optional<QString>(t("Shop")));
        EXPECT_FALSE(now->db()->isDisposed()) << key;
        // The count serves as a sign of life: the handle answers and the table exists, though
        // without rows.
        EXPECT_EQ(scalarOf(*now->db(), t("SELECT count(*) FROM meta_entity")).toText().toInt(), 0) << key;
        EXPECT_TRUE(QFileInfo::exists(now->path())) << key;
        EXPECT_FALSE(s.loading()) << key;
        ASSERT_TRUE(s.error()) << key;
        EXPECT_TRUE(s.error()->contains(t("disk full"))) << key;
    }
}

// The reference check over an open database whose presets name fields that
// do not exist.
class BuilderRepairTest : public BuilderRepoTest {
protected:
    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(t("clients"), t("clients"), t("Clients"), false);
        repo().createField(t("clients"), t("clients"), t("name"), t("Name"), t("text"), 0, false, false);
        // A fixed stamp makes both outcomes visible: it stays 100 if nothing was stamped and
        // differs after a repair.
        run(t("UPDATE app_meta SET value = '100' WHERE key = 'meta_version'"));
        // The fallback folder for the log exists from the start, so a test that wants it blocked
        // has to do so itself.
        QDir().mkpath(path(t("docs")));
    }
    void TearDown() override {
        m_state.reset();
        BuilderRepoTest::TearDown();
    }
    // Publishes a new session under the given name and loads a new state over it. The name matters
    // for the log's file name; without one the name of the database file is used.
    BuilderPageState& state(std::optional<QString> name = t("Clients DB")) {
        m_state.reset();
        sessions.set(std::make_shared<DbSession>(path(t("builder.db")), 1, dbHandle(), name));
        BuilderPageState::Environment env;
        env.sessions = &sessions;
        env.dialogs = dialogs;
        env.documentsFolder = [this] { return path(t("docs")); };
        m_state = std::make_unique<BuilderPageState>(env);
        m_state->reload();
        return *m_state;
    }
    void addStalePresets(int n) {
        // Each preset lists the existing field "name" and the missing field "ghost", so n presets
        // give n rows to update and n references to remove.
        for (int i = 0; i < n; ++i)
            run(t("INSERT INTO view_preset (entity_key, name, columns_json) VALUES ('clients', ?, "
                  "'[\"name\",\"ghost\"]')"),
                {t("P%1").arg(i)});
    }
    QString metaVersion() { return scalar(t("SELECT value FROM app_meta WHERE key = 'meta_version'")).toText(); }
    // The log lies beside the database, with the space of "Clients DB" turned into an underscore.
    QString logPath() const { return path(t("Clients_DB_Repair.log")); }

    DbSessionProvider sessions;
    std::shared_ptr<PageStateDbScriptedDialogs> dialogs = std::make_shared<PageStateDbScriptedDialogs>();

private:
    std::unique_ptr<BuilderPageState> m_state;
};

TEST_F(BuilderRepairTest, RepairsStampsReloadsLogsAndReports) {
    addStalePresets(200);
    BuilderPageState& s = state();
    QList<bool> loadingSeen;
    // Samples the loading flag at each change. A true value among the samples is the proof that
    // the page reloaded.
    QObject::connect(&s, &BuilderPageState::changed, &s, [&] { loadingSeen << s.loading(); });
    bool busyWhileShown = false;
    // Looks at the flag from inside the dialog, because the check must still count as running
    // while its report is open.
    dialogs->whileReportShown = [&] { busyWhileShown = s.repairBusy(); };
    waitForTask(s.repairReferences());

    ASSERT_EQ(dialogs->reports.size(), 1);
    const RepairReport& report = dialogs->reports.front();
    // 200 presets, each losing its one reference to "ghost", give 200 rows and 200 references.
    EXPECT_EQ(report.summary,
              t("Updated rows: 200\nRemoved references: 200\nRenamed references: 0\nRemoved outdated widths: 0"));
    ASSERT_EQ(report.details.size(), 200);
    EXPECT_EQ(report.logPath, std::optional<QString>(logPath()));
    // The valid column has to survive: a repair that emptied the list would not match.
    EXPECT_EQ(scalar(t("SELECT count(*) FROM view_preset WHERE columns_json = '[\"name\"]'")).toText().toInt(), 200);
    EXPECT_NE(metaVersion(), t("100"));
    EXPECT_TRUE(loadingSeen.contains(true));
    EXPECT_TRUE(busyWhileShown);
    EXPECT_FALSE(s.repairBusy());
    EXPECT_FALSE(s.error());

    const QString log = readAll(logPath());
    const QStringList lines = log.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QString(60, QLatin1Char('=')));
    EXPECT_TRUE(QDateTime::fromString(lines.value(1), t("yyyy-MM-ddTHH:mm:ss.zzz")).isValid())
        << lines.value(1).toStdString();
    EXPECT_EQ(lines.mid(2, 8), (QStringList{t("Reference check"), t("db_path: ") + path(t("builder.db")), QString(),
                                            t("Updated rows: 200"), t("Removed references: 200"),
                                            t("Renamed references: 0"), t("Removed outdated widths: 0"), QString()}));
    EXPECT_EQ(lines.value(10), t("Details"));
    EXPECT_EQ(lines.mid(11, 200), report.details);
    // Two empty strings are what split() gives for a text ending in two line feeds, so the entry
    // closes with a blank line.
    EXPECT_EQ(lines.mid(211), (QStringList{QString(), QString()}));
}

TEST_F(BuilderRepairTest, NothingToRepairStampsAndReloadsNothingButStillLogs) {
    BuilderPageState& s = state();
    QList<bool> loadingSeen;
    QObject::connect(&s, &BuilderPageState::changed, &s, [&] { loadingSeen << s.loading(); });
    // Runs twice, to show that the log is appended to and not overwritten.
    waitForTask(s.repairReferences());
    waitForTask(s.repairReferences());
    EXPECT_EQ(metaVersion(), t("100"));
    // No sample was true, so the page was not reloaded when there was nothing to change.
    EXPECT_FALSE(loadingSeen.contains(true));
    ASSERT_EQ(dialogs->reports.size(), 2);
    EXPECT_EQ(dialogs->reports.front().summary,
              t("Updated rows: 0\nRemoved references: 0\nRenamed references: 0\nRemoved outdated widths: 0"));
    EXPECT_TRUE(dialogs->reports.front().details.isEmpty());
    // Two entries, one after the other, each without details.
    const QString log = readAll(logPath());
    const QString separator = QString(60, QLatin1Char('=')) + QLatin1Char('\n');
    EXPECT_TRUE(log.startsWith(separator));
    EXPECT_EQ(log.count(separator), 2);
    EXPECT_FALSE(log.contains(t("Details")));
    // In each entry the blank line follows the last line of the summary directly, with no heading
    // for details between them.
    EXPECT_EQ(log.count(t("\nRemoved outdated widths: 0\n\n")), 2);
}

TEST_F(BuilderRepairTest, NamesTheLogAfterTheDatabase) {
    // The colon and the space in "Sales: 2024/Q1" become a single underscore, as does the slash. A
    // name made of forbidden characters alone falls back to "database", and no name at all to
    // "builder", taken from builder.db.
    const struct {
        std::optional<QString> name;
        const char* file;
    } cases[] = {{t("Sales: 2024/Q1"), "Sales_2024_Q1_Repair.log"},
                 {t("/:*?"), "database_Repair.log"},
                 {std::nullopt, "builder_Repair.log"}};
    for (const auto& c : cases) {
        BuilderPageState& s = state(c.name);
        // Calls the log step directly with no details, so the file name is tested apart from the
        // check.
        EXPECT_EQ(s.writeRepairLog({}, t("summary"), t("Reference check")), std::optional<QString>(path(t(c.file))))
            << c.file;
        EXPECT_TRUE(readAll(path(t(c.file))).contains(t("\nsummary\n"))) << c.file;
    }
}

TEST_F(BuilderRepairTest, AnUnwritableDatabaseFolderFallsBackToTheDocumentsFolder) {
    addStalePresets(1);
    // A folder with the log's own name stands in the way, so no file can be opened there for
    // writing.
    ASSERT_TRUE(QDir().mkpath(logPath()));
    BuilderPageState& s = state();
    waitForTask(s.repairReferences());
    ASSERT_EQ(dialogs->reports.size(), 1);
    // The report must give the path really written to, not the one tried first.
    EXPECT_EQ(dialogs->reports.front().logPath, std::optional<QString>(path(t("docs/Clients_DB_Repair.log"))));
    EXPECT_TRUE(readAll(path(t("docs/Clients_DB_Repair.log"))).contains(t("Updated rows: 1")));

    // Neither folder takes it: the check still reports, without a path.
    QFile::remove(path(t("docs/Clients_DB_Repair.log")));
    // Blocks the second place in the same way, now that the file from the first run has been
    // removed.
    ASSERT_TRUE(QDir().mkpath(path(t("docs/Clients_DB_Repair.log"))));
    waitForTask(s.repairReferences());
    ASSERT_EQ(dialogs->reports.size(), 2);
    // A log that could not be written costs the report its path but is not treated as an error of
    // the check.
    EXPECT_EQ(dialogs->reports.back().logPath, std::nullopt);
    EXPECT_FALSE(s.error());
}

TEST_F(BuilderRepairTest, ASecondStartWhileRunningIsIgnoredAndAFailureReachesTheBanner) {
    BuilderPageState& s = state();
    // Starts a second check from inside the first one's report. It has to return without showing a
    // report, or this callback would start yet another one.
    dialogs->whileReportShown = [&] { waitForTask(s.repairReferences()); };
    waitForTask(s.repairReferences());
    EXPECT_EQ(dialogs->reports.size(), 1);
    EXPECT_FALSE(s.repairBusy());

    // Cleared so that the next check is an ordinary one, without a nested start.
    dialogs->whileReportShown = {};
    // A stale preset whose row refuses every change.
    addStalePresets(1);
    letFileTriggersRun(*exec().connection());
    // RAISE(ABORT) makes the update of the stale preset fail with this text, which is then looked
    // for in the banner.
    run(t("CREATE TRIGGER locked BEFORE UPDATE ON view_preset BEGIN SELECT RAISE(ABORT, 'preset locked'); END;"));
    waitForTask(s.repairReferences());
    // Still the report of the first check: a failed one shows none.
    EXPECT_EQ(dialogs->reports.size(), 1);
    ASSERT_TRUE(s.error());
    EXPECT_TRUE(s.error()->contains(t("preset locked"))) << s.error()->toStdString();
    // The flag must be cleared on failure too, or no later check could start.
    EXPECT_FALSE(s.repairBusy());
    // No entry for a failed check: only the first check's.
    EXPECT_EQ(readAll(logPath()).count(QString(60, QLatin1Char('='))), 1);
}

// Every row of the tables that make the structure (StructureWriteGuard),
// as text, table by table.
QString structureRows(DbExecutor& exec) {
    QString out;
    // Tables are taken by name and rows by rowid, so two snapshots of unchanged data give the same
    // text and can be compared as strings.
    for (const SqlRow& table :
         exec.rawQuery(t("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        const QString name = table.at(0).toText();
        // Other tables are left out, so a change to them does not count as a change of the
        // structure.
        if (!StructureWriteGuard::isStructureTable(name.toUtf8().constData())) continue;
        out += name + QLatin1Char(':');
        for (const SqlRow& row : exec.rawQuery(t("SELECT * FROM \"%1\" ORDER BY rowid").arg(name)))
            for (const SqlValue& value : row.values()) out += value.toText() + QLatin1Char('|');
        out += QLatin1Char('\n');
    }
    return out;
}

// In a database linked to a cloud database the structure changes only in the
// builder's cloud edit mode: outside it "Check links" with a reference to
// repair, like any other change of the page, shows the reason and leaves the
// structure and its version as they were; in the mode the repair is kept.
TEST_F(BuilderRepairTest, OutsideCloudEditModeALinkedDatabaseKeepsItsStructure) {
    // A rule for the missing field "ghost" gives the check something to repair within the
    // structure.
    run(t("INSERT INTO meta_rule (entity_key, scope, field_name, when_expr) VALUES ('clients', 'field', 'ghost', "
          "'1')"));
    // This row marks the database as linked; its value is the name that the refusal text and the
    // edit mode below refer to.
    run(t("INSERT INTO app_meta (key, value) VALUES ('cloud_db_name', 'shared')"));
    // Taken after both inserts, so the test's own preparation is not mistaken for a change.
    const QString before = structureRows(exec());
    const QString refusal = CloudStructureEditPolicy::refusalText(t("shared"));
    struct Case {
        const char* name;
        std::function<void(BuilderPageState&)> act;
    };
    // The scripted dialogs answer no to a deletion, so the refusal must appear without the user
    // having agreed to anything.
    const Case cases[] = {
        {"check links", [](BuilderPageState& s) { waitForTask(s.repairReferences()); }},
        {"delete a table", [](BuilderPageState& s) { s.deleteEntity(s.entities().value(0)); }},
    };
    for (const Case& c : cases) {
        // A new state for each case, so the error seen belongs to that case and not to the one
        // before.
        BuilderPageState& s = state();
        c.act(s);
        EXPECT_EQ(s.error(), std::optional<QString>(refusal)) << c.name;
        EXPECT_EQ(structureRows(exec()), before) << c.name;
        EXPECT_EQ(metaVersion(), t("100")) << c.name;
    }
    // A refused check ends without a report, just like a failed one.
    EXPECT_TRUE(dialogs->reports.isEmpty());

    // Turns the edit mode on for the same cloud name as in app_meta; the same check is then run
    // again and must succeed.
    sessions.structureEdits().setMaintenanceHeld(t("shared"), true);
    BuilderPageState& s = state();
    waitForTask(s.repairReferences());
    EXPECT_FALSE(s.error()) << s.error()->toStdString();
    // The repair clears the field name but keeps the rule's row, which the query still finds.
    EXPECT_TRUE(scalar(t("SELECT field_name FROM meta_rule")).isNull());
    EXPECT_NE(metaVersion(), t("100"));
}

TEST_F(BuilderRepairTest, WithoutADatabaseNothingHappens) {
    BuilderPageState::Environment env;
    // A provider in which no session was ever set, separate from the fixture's own.
    DbSessionProvider none;
    env.sessions = &none;
    env.dialogs = dialogs;
    BuilderPageState s(env);
    waitForTask(s.repairReferences());
    EXPECT_TRUE(dialogs->reports.isEmpty());
    EXPECT_FALSE(s.repairBusy());
    // Without a session there is no database path to place a log beside, so no path comes back.
    EXPECT_EQ(s.writeRepairLog({}, t("x"), t("y")), std::nullopt);
}

}  // namespace
