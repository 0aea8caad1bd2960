#include "application/db/db_file_work.h"

#include "application/cloud/cloud_local_binding.h"
#include "application/db/db_gate_messages.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "application/storage/file_copy.h"
#include "application/storage/temporary_files.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <utility>

namespace {

// Stops the work when its caller asked.
void goOn(const DbFileWork::Proceed& proceed) {
    if (proceed && !proceed()) throw IntegrityCheckCancelled();
}

// A byte copy of an encrypted file, checked whole under the key before it
// moves into place. `copied`, when given, is called once the bytes are in
// the staged file.
void copyStaged(const QString& source, const QString& target, const DbFileWork::Proceed& proceed,
                const std::function<void()>& copied = {}) {
    goOn(proceed);
    StagedDbFile staged(target);
    copyFileBytes(source, staged.path());
    if (copied) copied();
    goOn(proceed);
    {
        const std::shared_ptr<SqliteDb> copy = SqliteDb::openEncrypted(staged.path(), true);
        try {
            SqliteIntegrityCheck::require(
                *copy->connection(), SqliteIntegrityCheck::newFileFailedText(),
                SqliteIntegrityCheck::copyDepth(SqliteIntegrityCheck::Copy::encryptedBytes), QStringLiteral("main"),
                proceed);
        } catch (...) {
            copy->dispose();
            throw;
        }
        copy->dispose();
    }
    staged.commit();
}

// The main file of an encrypted database made complete and then held still
// while its bytes are copied, whatever other connections (the window's)
// write meanwhile. A read transaction begun while every page of the log is
// written back reads the main file alone, and while it lasts no connection
// writes the log back into the main file (SQLite keeps the pages a reader
// may still need out of it); others go on writing into the log. The log is
// written back while a second connection of its own holds the write lock,
// so that no write slips in before the read begins; a reader of older pages
// that keeps some of the log from being written back makes the steps run
// again a moment later, for as long as a writer would wait for a lock.
class MainFileHeld {
public:
    // `reader` is an encrypted connection of the caller's own for reading
    // and writing.
    MainFileHeld(std::shared_ptr<SqliteDb> reader, const DbFileWork::Proceed& proceed) : m_reader(std::move(reader)) {
        const std::shared_ptr<SqliteDb> writes = SqliteDb::openEncrypted(m_reader->path());
        QDeadlineTimer deadline(kPatience);
        for (int attempt = 0;; ++attempt) {
            if (attempt > 0) {
                goOn(proceed);
                if (deadline.hasExpired())
                    throw StateError(
                        QStringLiteral("Database is busy: a reader keeps its write-ahead log from being written "
                                       "back: ") +
                        m_reader->path());
                QThread::msleep(kPauseMs);
            }
            // Waits, as every writer does, for the write under way to end.
            writes->connection()->execute(QStringLiteral("BEGIN IMMEDIATE;"));
            try {
                if (writeBackUnderTheLock()) {
                    m_reader->connection()->execute(QStringLiteral("BEGIN;"));
                    m_open = true;
                    m_reader->connection()->query(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
                }
            } catch (...) {
                writes->connection()->execute(QStringLiteral("ROLLBACK;"));
                throw;
            }
            writes->connection()->execute(QStringLiteral("ROLLBACK;"));
            if (m_open) return;
        }
    }
    ~MainFileHeld() { release(); }
    MainFileHeld(const MainFileHeld&) = delete;
    MainFileHeld& operator=(const MainFileHeld&) = delete;

    void release() {
        if (!std::exchange(m_open, false)) return;
        try {
            m_reader->connection()->execute(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // Nothing was written; the connection's close ends it as well.
        }
    }

private:
    // As long as a writer waits for a lock (the connections' busy timeout).
    static constexpr std::chrono::milliseconds kPatience{5000};
    static constexpr unsigned long kPauseMs = 20;
    // How long the write lock is held at most while another write-back ends.
    static constexpr int kTriesUnderTheLock = 25;

    enum class WriteBack { whole, partly, anotherRuns };

    // Writes the log back without waiting.
    WriteBack writeBack() {
        const SqlRows rows = m_reader->connection()->query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"));
        if (rows.empty() || rows.front().size() < 3) return WriteBack::partly;
        const SqlRow& row = rows.front();
        // Busy: another connection is writing the log back (a writer does
        // after its commit once the log has grown).
        if (row.at(0).toInteger().value_or(1) != 0) return WriteBack::anotherRuns;
        return row.at(1).toInteger().value_or(-1) == row.at(2).toInteger().value_or(-2) ? WriteBack::whole
                                                                                          : WriteBack::partly;
    }

    // Writes the log back while the write lock is held; true when every page
    // of it is in the main file. A write-back another connection runs ends
    // soon once no commit can start another, so it is waited for here: let
    // go of the lock instead and the window's next commit starts the next
    // one, which a window writing without pause does every time.
    bool writeBackUnderTheLock() {
        for (int tries = 0;; ++tries) {
            const WriteBack done = writeBack();
            if (done != WriteBack::anotherRuns || tries == kTriesUnderTheLock) return done == WriteBack::whole;
            QThread::msleep(kPauseMs);
        }
    }

    std::shared_ptr<SqliteDb> m_reader;
    bool m_open = false;
};

// Writes db_title; every failure is ignored.
void writeTitleOn(SqliteDb& db, const QString& title) {
    try {
        db.connection()->execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES('db_title', ?) "
                                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                                 {title});
    } catch (...) {
    }
}

}  // namespace

bool DbFileWork::cancelled() const {
    return IntegrityCheckCancelled::holds(error);
}

void DbFileWork::writeTitle(const QString& path, const QString& title, const DbGateMessages& messages) {
    try {
        writeTitleOn(*DbCipherService().openAuto(path, messages), title);
    } catch (...) {
    }
}

DbFileWork DbFileWork::importCopy(const QString& pickedPath, const QString& target, const QString& title,
                                  const DbGateMessages& messages, const Proceed& proceed) {
    DbFileWork work;
    const DbCipherService cipher;
    try {
        goOn(proceed);
        // An empty file would open as a new, empty database.
        if (QFileInfo(pickedPath).isFile() && QFileInfo(pickedPath).size() == 0)
            throw StateError(messages.emptyDbFile(pickedPath));
        // The look an open takes, at the picked file with what lies beside
        // it: a file an open refuses is not imported either.
        if (!cipher.inspect(pickedPath, messages).db) throw StateError(messages.pickedFileNotDb(pickedPath));
        // The copy is made whole, unlinked and titled under a temporary
        // name; only then does it move to the target, so a file at the
        // target is always the finished copy.
        StagedDbFile finished(target);
        withTemporaryFileCopy(pickedPath, [&](const QString& copy) {
            goOn(proceed);
            DbCipherService::DetectedDb opened = cipher.openDetected(copy);
            if (!opened.db) throw StateError(messages.pickedFileNotDb(pickedPath));
            const DbStorageKind kind = opened.kind;
            // Commits that sit only in the copied log become part of the file.
            cipher.checkpoint(*opened.db);
            opened.db.reset();
            if (kind == DbStorageKind::encrypted)
                copyStaged(copy, finished.path(), proceed);
            else
                cipher.migratePlaintextToEncrypted(messages, copy, finished.path(), proceed);
        });
        {
            // The new file is ours and encrypted: one connection for both.
            const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(finished.path());
            try {
                CloudLocalBinding::detach(*db);
                writeTitleOn(*db, title);
            } catch (...) {
                db->dispose();
                throw;
            }
            db->dispose();
        }
        goOn(proceed);
        finished.commit();
    } catch (...) {
        work.error = std::current_exception();
    }
    return work;
}

DbFileWork DbFileWork::exportCopy(const QString& source, const QString& target, const QString& intermediate,
                                  const DbGateMessages& messages, const Proceed& proceed) {
    DbFileWork work;
    const DbCipherService cipher;
    try {
        goOn(proceed);
        // A connection of this job's own, also for the database the window
        // has open: a connection is used by one thread only.
        DbCipherService::DetectedDb opened = cipher.openDetected(source);
        if (!opened.db) throw StateError(messages.invalidDbFile(source));
        if (opened.kind == DbStorageKind::encrypted) {
            MainFileHeld held(std::move(opened.db), proceed);
            copyStaged(source, target, proceed, [&] { held.release(); });
        } else {
            opened.db.reset();
            cipher.migratePlaintextToEncrypted(messages, source, intermediate, proceed);
            copyStaged(intermediate, target, proceed);
        }
    } catch (...) {
        work.error = std::current_exception();
    }
    try {
        cipher.deleteWithSidecars(intermediate);
    } catch (...) {
        if (!work.error) work.error = std::current_exception();
    }
    return work;
}
