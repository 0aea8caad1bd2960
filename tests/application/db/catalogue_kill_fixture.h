#pragma once

// The catalogue's folder and preferences shared with jobs in processes of
// their own (tests/kill/file_job_kill), killed (SIGKILL, no clean-up of any
// kind) at a chosen step, and the next start of the catalogue over them.
#include "application/db/db_gate_state.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/prefs/settings_preference_store.h"
#include "support/coro_wait.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

inline QString killedJobProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/file_job_kill"); }

struct JobRun {
    bool killed = false;
    int exitCode = -1;
    QString output;
};

// Runs the job to its end (or its kill); with `step`, the job is killed at
// that step on the file system (see tests/kill/file_job_kill_main.cpp).
inline JobRun runJob(const QStringList& args, const QString& step = {}) {
    QProcess job;
    if (!step.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FILE_JOB_KILL_AT"), step);
        job.setProcessEnvironment(environment);
    }
    job.setProcessChannelMode(QProcess::MergedChannels);
    job.start(killedJobProgram(), args);
    JobRun run;
    if (!job.waitForStarted(kWaitGuardMs) || !job.waitForFinished(kWaitGuardMs)) {
        ADD_FAILURE() << "the job did not run: " << job.errorString().toStdString();
        job.kill();
        job.waitForFinished();
        return run;
    }
    run.output = QString::fromUtf8(job.readAll());
    run.killed = job.exitStatus() == QProcess::CrashExit;
    run.exitCode = job.exitCode();
    return run;
}

class CatalogueFileJobsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QFileInfo(killedJobProgram()).isExecutable()) << killedJobProgram().toStdString();
        QDir().mkpath(temp());
        QDir().mkpath(databases());
    }

    QString ini() const { return path(QStringLiteral("prefs/catalogue.ini")); }
    QString documents() const { return path(QStringLiteral("docs")); }
    QString databases() const { return path(QStringLiteral("docs/databases")); }
    QString temp() const { return path(QStringLiteral("tmp")); }

    QList<DbEntry> storedList() const {
        SettingsPreferenceStore prefs(ini());
        return LastDbStore(prefs).loadDbList();
    }

    // The gate of the next start over the shared preferences: its first
    // list load runs the sweeps and lists what killed jobs finished.
    QList<DbEntry> startCatalogue() {
        SettingsPreferenceStore prefs(ini());
        DbSessionProvider sessions;
        DbGateState::Environment env{&prefs,
                                     &sessions,
                                     [this] { return documents(); },
                                     [] { return QUrl(QStringLiteral("/db")); },
                                     [](const QString&) {},
                                     nullptr,
                                     nullptr,
                                     [](bool) {},
                                     nullptr,
                                     {}};
        DbGateState gate(std::move(env));
        runToEnd(gate.loadDbList());
        return gate.entries();
    }

    // What the folder holds against what the catalogue lists: every file of
    // the folder is a listed database (or a companion of one), every listed
    // database is a whole file there. Empty when they agree.
    QStringList folderAgainstCatalogue(const QList<DbEntry>& entries) const {
        QStringList listed;
        QStringList problems;
        for (const DbEntry& entry : entries) {
            const QFileInfo file(entry.path());
            listed << file.fileName();
            if (!file.isFile() || file.size() == 0)
                problems << QStringLiteral("listed, missing or empty: ") + file.fileName();
        }
        for (const QString& name : QDir(databases()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const bool companion = std::any_of(listed.cbegin(), listed.cend(), [&](const QString& db) {
                return name == db + QStringLiteral("-wal") || name == db + QStringLiteral("-shm");
            });
            if (!listed.contains(name) && !companion) problems << QStringLiteral("not listed: ") + name;
        }
        return problems;
    }

    ScopedTmpDir m_tmp{temp()};
};

