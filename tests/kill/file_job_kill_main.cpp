// A job on the catalogue's files in a process of its own, for the tests of
// what a second process or a kill (SIGKILL, no clean-up of any kind) leaves
// behind. The preferences are an INI file shared with the test.
//
//   file_job_kill add INI ID NAME PATH [READY GO]
//       adds a catalogue entry; with READY and GO it stops just before the
//       list is written back: creates READY, waits until GO exists.
//   file_job_kill install INI DOCUMENTS TITLE
//       installs a template titled TITLE into DOCUMENTS/databases and is
//       killed just before the catalogue's list is written.
//   file_job_kill import INI DOCUMENTS PICKED TITLE
//       imports the database file PICKED through the catalogue under TITLE
//       and is killed just before the catalogue's list is written.
//   file_job_kill newdb INI DOCUMENTS TITLE
//       makes a new database titled TITLE from the builder and is killed
//       just before the catalogue's list is written.
//   file_job_kill claim FOLDER NAME
//       claims the name NAME in FOLDER and is killed holding it.
//   file_job_kill start INI DOCUMENTS
//       starts the catalogue over DOCUMENTS/databases: its first list
//       load, with the sweeps of what killed jobs left.
//
// With FILE_JOB_KILL_AT set to KIND:PATTERN, the job is killed at a step on
// the file system instead (and not before the list write in the jobs
// above); PATTERN is a shell pattern over the whole path ("*" spans "/"):
//   unlink-before, unlink-after   a file at a matching path is removed
//   rename-before, rename-after   a file is renamed onto a matching path
// The job exits with 4 when it ran to its end without reaching that step.
//
// Exits with 0 when the job ran to its end, 3 when it failed.
#include "application/builder/builder_page_dialogs.h"
#include "application/builder/builder_page_state.h"
#include "application/db/db_file_name_claim.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "core/prefs/settings_preference_store.h"
#include "support/coro_wait.h"
#include "support/template_install_package.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The step of FILE_JOB_KILL_AT, read once.
struct FileStep {
    char kind[32] = {};
    char pattern[1024] = {};
    bool set = false;
};

const FileStep& fileStep() {
    static const FileStep step = [] {
        FileStep s;
        const char* text = std::getenv("FILE_JOB_KILL_AT");
        const char* colon = text ? std::strchr(text, ':') : nullptr;
        if (!colon || colon - text >= static_cast<std::ptrdiff_t>(sizeof s.kind) ||
            std::strlen(colon + 1) >= sizeof s.pattern)
            return s;
        std::memcpy(s.kind, text, colon - text);
        std::strcpy(s.pattern, colon + 1);
        s.set = true;
        return s;
    }();
    return step;
}

bool fileStepSet() { return fileStep().set; }

void killAtFileStep(const char* kind, const char* path) {
    const FileStep& step = fileStep();
    if (!step.set || !path || std::strcmp(step.kind, kind) != 0) return;
    if (fnmatch(step.pattern, path, 0) == 0) std::raise(SIGKILL);
}

}  // namespace

// The file system calls of this process, Qt's and the standard library's,
// come here first: the job is killed at the step FILE_JOB_KILL_AT names.
extern "C" __attribute__((visibility("default"))) int unlink(const char* path) noexcept {
    killAtFileStep("unlink-before", path);
    const int done = ::unlinkat(AT_FDCWD, path, 0);
    if (done == 0) killAtFileStep("unlink-after", path);
    return done;
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
    killAtFileStep("rename-before", to);
    const int done = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
    if (done == 0) killAtFileStep("rename-after", to);
    return done;
}

namespace {

// The shared preferences, with a step before the catalogue's list is
// written: a pause or a kill.
class SteppedStore : public PreferenceStore {
public:
    SteppedStore(const QString& ini, std::function<void()> beforeListWrite)
        : m_inner(ini), m_beforeListWrite(std::move(beforeListWrite)) {}

    std::optional<QString> getString(const QString& key) const override { return m_inner.getString(key); }
    std::optional<qint64> getInt(const QString& key) const override { return m_inner.getInt(key); }
    std::optional<double> getDouble(const QString& key) const override { return m_inner.getDouble(key); }
    std::optional<bool> getBool(const QString& key) const override { return m_inner.getBool(key); }
    void setString(const QString& key, const QString& value) override {
        if (key == QLatin1String(LastDbStore::kDbListKey) && m_beforeListWrite) m_beforeListWrite();
        m_inner.setString(key, value);
    }
    void setInt(const QString& key, qint64 value) override { m_inner.setInt(key, value); }
    void setDouble(const QString& key, double value) override { m_inner.setDouble(key, value); }
    void setBool(const QString& key, bool value) override { m_inner.setBool(key, value); }
    bool contains(const QString& key) const override { return m_inner.contains(key); }
    void remove(const QString& key) override { m_inner.remove(key); }
    QStringList keys() const override { return m_inner.keys(); }
    void runExclusive(const std::function<void()>& change) override { m_inner.runExclusive(change); }

private:
    SettingsPreferenceStore m_inner;
    std::function<void()> m_beforeListWrite;
};

// Before the list write: a kill, unless the job is to be killed at a step
// on the file system.
void killNow() {
    if (!fileStepSet()) std::raise(SIGKILL);
}

// Picks the given file and names it; everything else is cancelled.
class PickingDialogs : public DbGateDialogs {
public:
    PickingDialogs(QString picked, QString title) : m_picked(std::move(picked)), m_title(std::move(title)) {}
    std::optional<QString> pickDatabaseFile() override { return m_picked; }
    SaveLocation pickExportTarget(const QString&) override { return {}; }
    std::optional<QString> askName(const QString&, bool) override { return m_title; }
    bool askDeleteLocal(const QString&) override { return false; }
    bool confirmDeleteFinal(const QString&, bool, bool) override { return false; }

private:
    QString m_picked;
    QString m_title;
};

int addEntry(const QStringList& args) {
    std::function<void()> pause;
    if (args.size() >= 8) {
        const QString ready = args[6];
        const QString go = args[7];
        pause = [ready, go] {
            QFile(ready).open(QIODevice::WriteOnly);
            for (int i = 0; i < 6000 && !QFileInfo::exists(go); ++i) QThread::msleep(10);
        };
    }
    SteppedStore prefs(args[2], pause);
    LastDbStore(prefs).addDbEntry(DbEntry(args[3], args[4], args[5], QStringLiteral("2026-01-01T00:00:00.000")));
    return 0;
}

int install(const QStringList& args) {
    SteppedStore prefs(args[2], killNow);
    const QString documents = args[3];
    TemplateInstallService service(prefs, [documents] { return documents; });
    auto outcome = runToEnd(service.install(args[4], installPackage(), std::make_shared<TemplateInstallMessages>(),
                                            QStringLiteral("tpl-1"), QStringLiteral("1")));
    return outcome.error ? 3 : 0;
}

int import(const QStringList& args) {
    SteppedStore prefs(args[2], killNow);
    DbSessionProvider sessions;
    const QString documents = args[3];
    DbGateState::Environment env{&prefs,
                                 &sessions,
                                 [documents] { return documents; },
                                 [] { return QUrl(QStringLiteral("/db")); },
                                 [](const QString&) {},
                                 nullptr,
                                 std::make_shared<PickingDialogs>(args[4], args[5]),
                                 [](bool) {},
                                 nullptr,
                                 {}};
    DbGateState gate(std::move(env));
    runToEnd(gate.importDb());
    return gate.error() ? 3 : 0;
}

// Answers the builder's "New database" with the given title; every other
// dialog is cancelled.
class NamingBuilderDialogs : public builder::BuilderPageDialogs {
public:
    explicit NamingBuilderDialogs(QString title) : m_title(std::move(title)) {}
    std::optional<builder::NewEntityResult> askNewEntity() override { return std::nullopt; }
    std::optional<builder::EditEntityResult> askEditEntity(const builder::EditEntityForm&) override {
        return std::nullopt;
    }
    bool confirmDeleteEntity(const QString&, const BuilderEntityDeleteImpact&) override { return false; }
    bool confirmCleanupEntityMeta(const QString&) override { return false; }
    std::optional<QString> askDbName() override { return m_title; }
    void showRepairReport(const builder::RepairReport&) override {}

private:
    QString m_title;
};

int newDb(const QStringList& args) {
    SteppedStore prefs(args[2], killNow);
    DbSessionProvider sessions;
    const QString documents = args[3];
    builder::BuilderPageState::Environment env;
    env.sessions = &sessions;
    env.dialogs = std::make_shared<NamingBuilderDialogs>(args[4]);
    env.prefs = &prefs;
    env.documentsFolder = [documents] { return documents; };
    builder::BuilderPageState state(env);
    const auto created = runToEnd(state.createNewDb());
    if (const std::shared_ptr<const DbSession> session = sessions.value()) session->db()->dispose();
    return created.value.value_or(false) && !state.error() ? 0 : 3;
}

int claimAndDie(const QStringList& args) {
    const DbFileNameClaim claim(args[2], args[3]);
    std::raise(SIGKILL);
    return 3;
}

int start(const QStringList& args) {
    SettingsPreferenceStore prefs(args[2]);
    DbSessionProvider sessions;
    const QString documents = args[3];
    DbGateState::Environment env{&prefs,
                                 &sessions,
                                 [documents] { return documents; },
                                 [] { return QUrl(QStringLiteral("/db")); },
                                 [](const QString&) {},
                                 nullptr,
                                 nullptr,
                                 [](bool) {},
                                 nullptr,
                                 {}};
    DbGateState gate(std::move(env));
    runToEnd(gate.loadDbList());
    return 0;
}

int runJob(const QString& job, const QStringList& args) {
    if (job == QLatin1String("add") && args.size() >= 6) return addEntry(args);
    if (job == QLatin1String("install") && args.size() >= 5) return install(args);
    if (job == QLatin1String("import") && args.size() >= 6) return import(args);
    if (job == QLatin1String("newdb") && args.size() >= 5) return newDb(args);
    if (job == QLatin1String("claim") && args.size() >= 4) return claimAndDie(args);
    if (job == QLatin1String("start") && args.size() >= 4) return start(args);
    std::fprintf(stderr, "usage: file_job_kill add|install|import|newdb|claim|start ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString job = args.size() > 1 ? args[1] : QString();
    const int status = runJob(job, args);
    // Killed at no step of the file system it was to be killed at.
    return status == 0 && fileStepSet() ? 4 : status;
}
