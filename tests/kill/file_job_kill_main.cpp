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
//
// Exits with 0 when the job ran to its end, 3 when it failed.
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "core/prefs/settings_preference_store.h"
#include "support/coro_wait.h"
#include "support/template_install_package.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>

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

void killNow() { std::raise(SIGKILL); }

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString job = args.size() > 1 ? args[1] : QString();
    if (job == QLatin1String("add") && args.size() >= 6) return addEntry(args);
    if (job == QLatin1String("install") && args.size() >= 5) return install(args);
    if (job == QLatin1String("import") && args.size() >= 6) return import(args);
    std::fprintf(stderr, "usage: file_job_kill add|install|import ...\n");
    return 2;
}
