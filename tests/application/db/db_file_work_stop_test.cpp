// The gate's file jobs stopped by their caller at every kind of step: before
// the copy, inside a conversion's export, between the copy and its check, and
// inside the check. A stopped job reports itself cancelled and leaves no
// target, no temporary file and the source as it was; a job never stopped
// makes its target.
#include "application/db/db_file_work.h"
#include "application/db/db_gate_messages.h"
#include "application/db/db_open_work.h"
#include "application/security/cipher_test_support.h"
#include "application/security/db_cipher_service.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

using cipher_test::folderEntries;

namespace {

class DbFileWorkStopTest : public TempDirTest {
protected:
    // Tasks with an index whose order is not the table's, so the check of
    // a copy runs long enough to be asked to go on many times.
    QString writeSource(const QString& name, bool encrypted) {
        const QString p = emptyFile(name);
        const std::shared_ptr<SqliteDb> db = encrypted ? SqliteDb::openEncrypted(p) : SqliteDb::open(p);
        db->connection()->execute(QStringLiteral(
            "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
            "INSERT INTO app_meta VALUES ('schema_version', '1');"
            "CREATE TABLE task (id INTEGER PRIMARY KEY, customer TEXT NOT NULL, title TEXT);"
            "CREATE INDEX idx_task_customer ON task (customer);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO task (id, customer, title) SELECT i, printf('customer %05d', (i * 7919) % 3000), "
            "printf('task %d', i) FROM n;"));
        db->dispose();
        return p;
    }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The folder's entries but the "-wal" and "-shm" of `file`: a read-only
    // connection to a file in WAL mode leaves them beside it.
    static QStringList withoutSidecarsOf(const QString& folder, const QString& file) {
        QStringList entries = folderEntries(folder);
        const QString name = QFileInfo(file).fileName();
        entries.removeAll(name + QStringLiteral("-wal"));
        entries.removeAll(name + QStringLiteral("-shm"));
        return entries;
    }

    QString temp() const { return path(QStringLiteral("tmp")); }
    ScopedTmpDir m_tmp{temp()};
};

enum class Job { exportCopy, importCopy, openLegacy };

struct StopCase {
    const char* name;
    bool encrypted;
    Job job;
    // The source is open meanwhile, as the window's database is.
    bool live;
};

// What a job ended with.
struct Outcome {
    std::exception_ptr error;
    bool cancelled = false;
};

}  // namespace

TEST_F(DbFileWorkStopTest, AStopAtAnyStepLeavesNoTargetAndTheSourceAsItWas) {
    const StopCase cases[] = {
        {"export of an encrypted file", true, Job::exportCopy, false},
        {"export of the open encrypted database", true, Job::exportCopy, true},
        {"export of a plaintext file", false, Job::exportCopy, false},
        {"import of an encrypted file", true, Job::importCopy, false},
        {"import of a plaintext file", false, Job::importCopy, false},
        // The open of a legacy ".db" file writes the ".bq" file beside it.
        {"open of a plaintext legacy file", false, Job::openLegacy, false},
        {"open of an encrypted legacy file", true, Job::openLegacy, false},
    };
    const DbGateMessages messages;
    int n = 0;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString out = path(QStringLiteral("out%1").arg(n));
        QDir().mkpath(out);
        const QString source = c.job == Job::openLegacy
                                   ? writeSource(QStringLiteral("out%1/legacy.db").arg(n), c.encrypted)
                                   : writeSource(QStringLiteral("source%1").arg(n) +
                                                     (c.encrypted ? QStringLiteral(".bq") : QStringLiteral(".db")),
                                                 c.encrypted);
        const QByteArray sourceBytes = bytesOf(source);
        const QStringList outBefore = withoutSidecarsOf(out, source);
        const QString target =
            out + (c.job == Job::openLegacy ? QStringLiteral("/legacy.bq") : QStringLiteral("/copy.bq"));
        const QString intermediate = temp() + QStringLiteral("/intermediate.bq");
        const std::shared_ptr<SqliteDb> live = c.live ? SqliteDb::openEncrypted(source) : nullptr;
        const auto run = [&](const DbFileWork::Proceed& proceed) -> Outcome {
            switch (c.job) {
            case Job::importCopy: {
                const DbFileWork work =
                    DbFileWork::importCopy(source, target, QStringLiteral("Shop"), messages, proceed);
                return {work.error, work.cancelled()};
            }
            case Job::exportCopy: {
                const DbFileWork work = DbFileWork::exportCopy(source, target, intermediate, messages, proceed);
                return {work.error, work.cancelled()};
            }
            case Job::openLegacy: {
                const DbOpenWork work = DbOpenWork::run(source, messages, proceed);
                if (work.db) work.db->dispose();
                return {work.error, work.cancelled()};
            }
            }
            return {};
        };

        // A run never stopped: how many times it asks.
        int asked = 0;
        // The first ask comes before anything is written beside the target.
        bool askedBeforeTheCopy = false;
        const Outcome whole = run([&] {
            if (++asked == 1) askedBeforeTheCopy = withoutSidecarsOf(out, source) == outBefore;
            return true;
        });
        ASSERT_FALSE(whole.error);
        EXPECT_FALSE(whole.cancelled);
        EXPECT_TRUE(askedBeforeTheCopy);
        ASSERT_TRUE(QFile::exists(target));
        ASSERT_GT(asked, 4) << "the check never asked to go on";
        DbCipherService().deleteWithSidecars(target);
        ASSERT_EQ(withoutSidecarsOf(out, source), outBefore);

        // Stopped at the first asks (before and after the copy) and at some
        // inside the check, the last one included.
        std::set<int> stops{1, 2, 3, 4, asked / 2, asked - 1, asked};
        for (const int stopAt : stops) {
            SCOPED_TRACE(stopAt);
            int calls = 0;
            const Outcome stopped = run([&] { return ++calls < stopAt; });
            EXPECT_TRUE(stopped.cancelled);
            EXPECT_EQ(calls, stopAt);
            EXPECT_EQ(withoutSidecarsOf(out, source), outBefore);
            EXPECT_EQ(folderEntries(temp()), QStringList());
            EXPECT_EQ(bytesOf(source), sourceBytes);
        }
        if (live) live->dispose();
    }
}
