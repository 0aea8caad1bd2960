#include "application/cloud/cloud_dump_rows.h"
#include "application/security/cipher_test_support.h"
#include "application/storage/private_temporary_folder.h"
#include "support/ended_process_lock.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using cipher_test::writeFile;

class CloudDumpStagingTest : public TempDirTest {
protected:
    QString temp() const { return path(QStringLiteral("tmp")); }
    ScopedTmpDir m_tmp{temp()};
};

// The rows of a dump are staged in the private working folder under a name
// that belongs to the download while it runs. What a killed download left
// there (its rows file with the lock of a process that has ended) goes
// with the next download's staging; the staging of a download still
// running stays, and each goes with its own download.
TEST_F(CloudDumpStagingTest, TheNextStagingSweepsWhatAKilledDownloadLeft) {
    const QByteArray ended = lockOfEndedProcess(path(QStringLiteral("scratch.lock")));
    ASSERT_FALSE(ended.isEmpty());
    auto running = std::make_unique<CloudDumpRows>();
    running->append(CloudDumpRows::Section::data, QStringLiteral("orders"), {QStringLiteral("id")},
                    {QStringLiteral("a")});
    const QString runningPath = running->path();
    const QDir folder(PrivateTemporaryFolder::path());
    EXPECT_EQ(QFileInfo(runningPath).absolutePath(), folder.absolutePath());

    const QString killed = folder.filePath(QStringLiteral("bq_dump.db.K1lled.part"));
    writeFile(killed, "staged rows");
    writeFile(killed + QStringLiteral("-journal"), "journal");
    writeFile(killed + QStringLiteral(".lock"), ended);
    {
        const CloudDumpRows next;
        for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral(".lock")})
            EXPECT_FALSE(QFileInfo::exists(killed + suffix)) << qPrintable(suffix);
        EXPECT_TRUE(QFileInfo::exists(runningPath));
        EXPECT_TRUE(QFileInfo::exists(next.path()));
    }
    running->finish();
    qint64 rows = 0;
    running->forEach(CloudDumpRows::Section::data, [&](const QString&, const QStringList&, const SqlArgs&) { ++rows; });
    EXPECT_EQ(rows, 1);
    running.reset();
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

}  // namespace
