// Every copy of a database the program makes and then trusts, run while one
// read of its source comes back short (SQLITE_IOERR_SHORT_READ, the rest of
// the buffer zero-filled, which SQLite takes as the page's content): the
// copy either fails with its cause and leaves nothing at its target, or
// succeeds with a whole file. Each copy kind is run once for every read its
// source sees, so the fault lands on every page in turn.
#include "application/cloud/cloud_safety_snapshot.h"
#include "application/db/db_file_work.h"
#include "application/db/db_gate_messages.h"
#include "application/security/db_cipher_service.h"
#include "application/storage/private_temporary_folder.h"
#include "application/templates/template_update_backup.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/fault_vfs.h"
#include "support/scoped_tmpdir.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

enum class SourceKind { plaintext, encrypted };

// One copy as a test runs it: `copy` makes it (failing by throwing) and
// returns the path it reported; `expectedTarget` is where it lands when
// known beforehand; `faulted` is the name ending of the file whose reads
// fail.
struct CopyRun {
    QString faulted;
    QString expectedTarget;
    std::function<QString()> copy;
};

struct CopyCase {
    const char* name;
    SourceKind source;
    // The copy of `sourcePath` with its results in `outFolder`.
    std::function<CopyRun(const QString& sourcePath, const QString& outFolder)> prepare;
    // Whether the target is encrypted (else plaintext).
    bool encryptedTarget;
};

// A connection to the source opened for the copy and closed afterwards on
// every path: the page cache starts empty, so every page the copy needs is
// read from the file.
template <typename Body>
QString withSource(const QString& path, SourceKind kind, Body body) {
    const std::shared_ptr<SqliteDb> db =
        kind == SourceKind::encrypted ? SqliteDb::openEncrypted(path, false) : SqliteDb::open(path);
    try {
        QString result = body(*db);
        db->dispose();
        return result;
    } catch (...) {
        db->dispose();
        throw;
    }
}

const CopyCase kCases[] = {
    {"conversion to encrypted", SourceKind::plaintext,
     [](const QString& source, const QString& out) {
         const QString target = QDir(out).filePath(QStringLiteral("converted.bq"));
         return CopyRun{QStringLiteral("/source.db"), target, [source, target] {
                            return DbCipherService().migratePlaintextToEncrypted(DbCipherMessages(), source, target);
                        }};
     },
     true},
    {"plaintext copy", SourceKind::encrypted,
     [](const QString& source, const QString& out) {
         const QString target = QDir(out).filePath(QStringLiteral("plain.db"));
         return CopyRun{QStringLiteral("/source.bq"), target, [source, target] {
                            return withSource(source, SourceKind::encrypted, [&](SqliteDb& db) {
                                DbCipherService().exportPlaintextCopy(db, target);
                                return target;
                            });
                        }};
     },
     false},
    {"update backup of a plaintext file", SourceKind::plaintext,
     [](const QString& source, const QString& out) {
         Q_UNUSED(out);
         return CopyRun{QStringLiteral("/source.db"), TemplateUpdateBackup::pathFor(source, 1), [source] {
                            return withSource(source, SourceKind::plaintext, [&](SqliteDb& db) {
                                return TemplateUpdateBackup::write(*db.connection(), source, 1);
                            });
                        }};
     },
     false},
    {"update backup of an encrypted file", SourceKind::encrypted,
     [](const QString& source, const QString& out) {
         Q_UNUSED(out);
         return CopyRun{QStringLiteral("/source.bq"), TemplateUpdateBackup::pathFor(source, 1), [source] {
                            return withSource(source, SourceKind::encrypted, [&](SqliteDb& db) {
                                return TemplateUpdateBackup::write(*db.connection(), source, 1);
                            });
                        }};
     },
     true},
    {"safety snapshot", SourceKind::plaintext,
     [](const QString& source, const QString& out) {
         Q_UNUSED(out);
         return CopyRun{QStringLiteral("/source.db"), QString(), [source] {
                            return withSource(source, SourceKind::plaintext, [&](SqliteDb& db) {
                                return CloudSafetySnapshot::take(*db.connection(), source);
                            });
                        }};
     },
     false},
    {"imported plaintext file", SourceKind::plaintext,
     [](const QString& source, const QString& out) {
         const QString target = QDir(out).filePath(QStringLiteral("imported.bq"));
         // The import converts its temporary copy of the picked file.
         return CopyRun{QStringLiteral("/source.db"), target, [source, target] {
                            const DbFileWork work =
                                DbFileWork::importCopy(source, target, QStringLiteral("Tasks"), DbGateMessages());
                            if (work.error) std::rethrow_exception(work.error);
                            return target;
                        }};
     },
     true},
    {"export of a plaintext file", SourceKind::plaintext,
     [](const QString& source, const QString& out) {
         const QString target = QDir(out).filePath(QStringLiteral("exported.bq"));
         const QString intermediate = QDir(out).filePath(QStringLiteral("intermediate.bq"));
         return CopyRun{QStringLiteral("/source.db"), target, [source, target, intermediate] {
                            const DbFileWork work =
                                DbFileWork::exportCopy(source, target, intermediate, DbGateMessages());
                            if (work.error) std::rethrow_exception(work.error);
                            return target;
                        }};
     },
     true},
};

QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QStringList snapshotFiles() {
    return QDir(PrivateTemporaryFolder::path()).entryList({QStringLiteral("bq_snapshot_*")}, QDir::Files);
}

class WholeCopyFaultTest : public TempDirTest {
protected:
    // Tasks with an index on their customer, enough rows for some dozens of
    // pages of table and index.
    QString writeSource(SourceKind kind) {
        const QString p = emptyFile(kind == SourceKind::encrypted ? QStringLiteral("source.bq") : QStringLiteral("source.db"));
        const std::shared_ptr<SqliteDb> db =
            kind == SourceKind::encrypted ? SqliteDb::openEncrypted(p) : SqliteDb::open(p);
        db->connection()->execute(QStringLiteral(
            "CREATE TABLE task (id INTEGER PRIMARY KEY, customer TEXT NOT NULL, title TEXT);"
            "CREATE INDEX idx_task_customer ON task (customer);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
            "INSERT INTO task (id, customer, title) SELECT i, printf('customer %05d', (i * 7919) % 1500), "
            "printf('task %d of a project with a longer title', i) FROM n;"));
        db->dispose();
        return p;
    }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // "ok" or the problems a fresh connection without faults finds (the
    // error of a file too damaged to be checked).
    static QString integrityOf(const QString& file, bool encrypted) {
        try {
            const std::shared_ptr<SqliteDb> db =
                encrypted ? SqliteDb::openEncrypted(file, true) : SqliteDb::openInternal(file, true);
            QStringList found;
            try {
                for (const SqlRow& row : db->connection()->query(QStringLiteral("PRAGMA integrity_check;")))
                    found << row.at(0).toText();
            } catch (...) {
                db->dispose();
                throw;
            }
            db->dispose();
            return found.join(QStringLiteral("; "));
        } catch (...) {
            return failureText(std::current_exception());
        }
    }
};

}  // namespace

TEST_F(WholeCopyFaultTest, OneShortReadOfTheSourceGivesAFailureOrAWholeCopy) {
    // The snapshots and the import's temporary copies land in a folder of
    // this test's own.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tmp"))));
    const ScopedTmpDir tmp(path(QStringLiteral("tmp")));
    for (const int keptBytes : {0, 2048}) {
        for (const CopyCase& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (keptBytes ? ", half-read page" : ", zero-filled page"));
            const QString source = writeSource(c.source);
            const QByteArray sourceBytes = bytesOf(source);
            ASSERT_FALSE(sourceBytes.isEmpty());
            const QString out = path(QStringLiteral("out"));

            // A clean run counts the reads of the source.
            int reads = 0;
            {
                FaultVfs vfs;
                const CopyRun run = c.prepare(source, out);
                vfs.count(FaultVfs::Op::read, run.faulted);
                const QString made = run.copy();
                reads = vfs.matchingCalls();
                vfs.clear();
                EXPECT_EQ(integrityOf(made, c.encryptedTarget), QStringLiteral("ok"));
                DbCipherService().deleteWithSidecars(made);
            }
            ASSERT_GT(reads, 5);

            int failed = 0;
            for (int passing = 0; passing < reads; ++passing) {
                SCOPED_TRACE("short read after " + std::to_string(passing) + " of " + std::to_string(reads));
                const QStringList snapshotsBefore = snapshotFiles();
                FaultVfs vfs;
                const CopyRun run = c.prepare(source, out);
                vfs.failOneAfter(FaultVfs::Op::read, run.faulted, passing, keptBytes);
                QString made;
                std::exception_ptr error;
                try {
                    made = run.copy();
                } catch (...) {
                    error = std::current_exception();
                }
                const int faults = vfs.failures();
                vfs.clear();
                ASSERT_EQ(faults, 1);

                if (error) {
                    ++failed;
                    EXPECT_FALSE(failureText(error).trimmed().isEmpty());
                    if (!run.expectedTarget.isEmpty()) {
                        EXPECT_FALSE(QFileInfo::exists(run.expectedTarget)) << qPrintable(failureText(error));
                    }
                    EXPECT_EQ(snapshotFiles(), snapshotsBefore);
                    // Nothing half-made beside the target or the source.
                    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty())
                        << qPrintable(QDir(out).entryList(QDir::Files).join(u','));
                    const QString sourceName = QFileInfo(source).fileName();
                    EXPECT_EQ(QDir(dir().path()).entryList(QDir::Files).filter(QStringLiteral(".part")),
                              QStringList());
                    for (const QString& name : QDir(dir().path()).entryList(QDir::Files)) {
                        EXPECT_TRUE(name == sourceName || name == sourceName + QStringLiteral("-wal") ||
                                    name == sourceName + QStringLiteral("-shm"))
                            << qPrintable(name);
                    }
                } else {
                    EXPECT_EQ(integrityOf(made, c.encryptedTarget), QStringLiteral("ok"));
                    DbCipherService().deleteWithSidecars(made);
                }
                // The source is only read.
                ASSERT_EQ(bytesOf(source), sourceBytes);
            }
            // Faults that SQLite reads as data must have failed some copies;
            // a run where none failed did not reach the pages.
            EXPECT_GT(failed, 0);
            QDir(out).removeRecursively();
            DbCipherService().deleteWithSidecars(source);
        }
    }
}
