// The catalogue shared by two processes (tests/kill/file_job_kill): an
// entry one of them stores is never written over by the other.
#include "application/db/last_db_store.h"
#include "core/prefs/settings_preference_store.h"
#include "support/temp_dir_fixture.h"
#include "support/wait_guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString fileJobProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/file_job_kill"); }

bool waitForFile(const QString& path) {
    QDeadlineTimer deadline(kWaitGuardMs);
    while (!QFileInfo::exists(path) && !deadline.hasExpired()) QThread::msleep(10);
    return QFileInfo::exists(path);
}

class CatalogueAcrossProcessesTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QFileInfo(fileJobProgram()).isExecutable()) << fileJobProgram().toStdString();
    }
    QString ini() const { return path(QStringLiteral("prefs/catalogue.ini")); }
    QList<DbEntry> storedList() const {
        SettingsPreferenceStore prefs(ini());
        return LastDbStore(prefs).loadDbList();
    }
};

// Install A stops between reading the list and writing it back; install B
// adds its entry meanwhile; A goes on. Both entries are kept: B's write
// waits for A's, and A's list is read again inside its lock.
TEST_F(CatalogueAcrossProcessesTest, AnEntryAnotherProcessStoresMeanwhileIsKept) {
    const QString ready = path(QStringLiteral("a.ready"));
    const QString go = path(QStringLiteral("a.go"));
    QProcess first;
    first.start(fileJobProgram(), {QStringLiteral("add"), ini(), QStringLiteral("1"), QStringLiteral("A"),
                                   path(QStringLiteral("a.bq")), ready, go});
    ASSERT_TRUE(first.waitForStarted(kWaitGuardMs));
    ASSERT_TRUE(waitForFile(ready));

    QProcess second;
    second.start(fileJobProgram(), {QStringLiteral("add"), ini(), QStringLiteral("2"), QStringLiteral("B"),
                                    path(QStringLiteral("b.bq"))});
    ASSERT_TRUE(second.waitForStarted(kWaitGuardMs));
    // B may not write while A holds the list; let it try for a while.
    EXPECT_FALSE(second.waitForFinished(1500)) << "the second writer did not wait for the first";

    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(first.waitForFinished(kWaitGuardMs));
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(kWaitGuardMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);

    QStringList ids;
    for (const DbEntry& entry : storedList()) ids << entry.id();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

}  // namespace
