// A second start of the program on the preferences of one that runs: the
// host program started again as a process of its own, on the same home.
#include "application/builder/new_db_work.h"
#include "application/db/db_file_name_claim.h"
#include "support/program_start.h"
#include "support/wait_guard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The files the process has open.
QStringList openFilesOf(qint64 pid) {
    QStringList files;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        files << QFileInfo(fds.filePath(fd)).symLinkTarget();
    return files;
}

// The first program runs under the program's own application names
// (ProgramStart), so both processes read and lock the same preference file.
TEST(SecondStartProgramTest, ASecondStartOnTheSamePreferencesSaysSoAndOpensNoDatabase) {
    ProgramStart start;
    ASSERT_NO_FATAL_FAILURE(start.enterHome());
    builder::NewDbWork made = builder::NewDbWork::run(start.databases(), QStringLiteral("Shop"));
    ASSERT_FALSE(made.error);
    made.claim->keep();
    made.db->dispose();
    const QString dbPath = QFileInfo(made.path).canonicalFilePath();
    ASSERT_NO_FATAL_FAILURE(start.open(QStringLiteral("Shop"), made.path));
    // The first has the database open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFilesOf(QCoreApplication::applicationPid()).contains(dbPath); },
                                kWaitGuardMs));

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The same preferences as the first: the one the test mode points at.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(BRELLOQUIN_HOST_PROGRAM_PATH), {});
    ASSERT_TRUE(second.waitForStarted(kWaitGuardMs));
    QString said;
    const bool told = QTest::qWaitFor(
        [&] {
            said += QString::fromLocal8Bit(second.readAllStandardError());
            return said.contains(QStringLiteral("already running")) || second.state() == QProcess::NotRunning;
        },
        kWaitGuardMs);
    EXPECT_TRUE(told);
    EXPECT_TRUE(said.contains(QStringLiteral("Brelloquin is already running"))) << said.toStdString();
    // Give a start that went on the time to open what it opens.
    QTest::qWait(1500);
    if (second.state() != QProcess::NotRunning) {
        EXPECT_FALSE(openFilesOf(second.processId()).contains(dbPath));
        second.kill();
        second.waitForFinished();
    }
    // The first goes on with its database.
    EXPECT_TRUE(openFilesOf(QCoreApplication::applicationPid()).contains(dbPath));
    start.close();
}

}  // namespace
