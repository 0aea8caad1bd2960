/*
 * Makes a checked copy of a SQLite database, encrypted or plaintext to match the source file. One
 * way in creates the file and fills it over the caller's connection; another opens a read-only
 * connection on a worker thread and hands failures back as text. Both end in the same copy
 * routine, which deletes a partial copy when it fails. Database handles are disposed before the
 * files under them are deleted.
 */
#include "application/cloud/cloud_safety_snapshot.h"

#include "application/security/db_cipher_service.h"
#include "application/storage/private_temporary_folder.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/online_backup.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_integrity_check.h"
#include "data/sqlite/cipher_work.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <chrono>

namespace {

// A new empty file for the copy; the name takes the next microsecond when
// one of this instant exists already.
QString createSnapshotFile() {
    const QDir folder(PrivateTemporaryFolder::path());
    qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // An open that fails for another reason than a taken name also uses up an attempt, so a folder
    // that cannot be written to ends in the exception below after 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt, ++micros) {
        const QString path = folder.filePath(QStringLiteral("bq_snapshot_%1.db").arg(micros));
        QFile file(path);
        // NewOnly makes creation fail when the name exists, so two callers in the same microsecond
        // get different files.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        file.close();
        // The file is restricted while still empty, before any database content reaches it.
        if (!PrivateTemporaryFolder::restrictFile(path)) {
            QFile::remove(path);
            throw AppException(QStringLiteral("Cannot restrict file: ") + path);
        }
        return path;
    }
    throw AppException(QStringLiteral("Cannot create snapshot file in ") + folder.path());
}


}  // namespace

QString CloudSafetySnapshot::newFile() { return createSnapshotFile(); }

QFuture<QString> CloudSafetySnapshot::copyOffThread(const QString& dbPath, const QString& path) {
    // The worker catches everything: its failure comes back as text.
    return CipherWork::run([dbPath, path]() -> QString {
        try {
            const bool plaintext = DbCipherService().looksLikePlaintextSqlite(dbPath);
            const std::shared_ptr<SqliteDb> source =
                plaintext ? SqliteDb::openInternal(dbPath, true) : SqliteDb::openEncrypted(dbPath, true);
            try {
                // One step: the copy reads one state of the file while the
                // owner's connection goes on writing the log.
                copyTo(*source->connection(), dbPath, path, -1);
            } catch (...) {
                source->dispose();
                throw;
            }
            source->dispose();
            return QString();
        } catch (const AppException& error) {
            // An empty result means success to the caller, so an error without a message must
            // still give some text.
            return error.message().isEmpty() ? QStringLiteral("copy failed") : error.message();
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        } catch (...) {
            return QStringLiteral("unknown failure");
        }
    });
}

QString CloudSafetySnapshot::take(SqliteConnection& source, const QString& dbPath) {
    const QString path = createSnapshotFile();
    try {
        copyTo(source, dbPath, path);
    } catch (...) {
        // copyTo has already deleted its partial copy when it throws; deleting again does no harm,
        // as missing files are ignored.
        remove(path);
        throw;
    }
    return path;
}

void CloudSafetySnapshot::copyTo(SqliteConnection& source, const QString& dbPath, const QString& path) {
    copyTo(source, dbPath, path, kPagesPerStep);
}

void CloudSafetySnapshot::copyTo(SqliteConnection& source, const QString& dbPath, const QString& path,
                                 int pagesPerStep) {
    // The format follows the file at `dbPath`, not the connection, so `dbPath` must be the file
    // `source` is open on.
    const bool plaintext = DbCipherService().looksLikePlaintextSqlite(dbPath);
    try {
        const std::shared_ptr<SqliteDb> target = plaintext ? SqliteDb::open(path) : SqliteDb::openEncrypted(path);
        try {
            copyWithOnlineBackup(source, *target->connection(), pagesPerStep);
            SqliteIntegrityCheck::require(*target->connection(), QStringLiteral("Snapshot check failed: "));
        } catch (...) {
            // Disposed before the outer handler deletes the files, since Windows may refuse to
            // delete a file that is open.
            target->dispose();
            throw;
        }
        target->dispose();
    } catch (...) {
        remove(path);
        throw;
    }
}

void CloudSafetySnapshot::remove(const QString& snapshotPath) {
    // Without this check an empty path would delete files called "-wal", "-shm" or "-journal" in
    // the working directory.
    if (snapshotPath.isEmpty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(snapshotPath + QLatin1String(suffix));
}

QStringList CloudSafetySnapshot::wholeCopies(const QStringList& paths) {
    QStringList whole;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        if (file.isFile() && file.size() > 0) whole << path;
    }
    return whole;
}
