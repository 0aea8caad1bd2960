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

#include <QFile>
#include <QFileInfo>

namespace {

// Stops the work when its caller asked.
void goOn(const DbFileWork::Proceed& proceed) {
    if (proceed && !proceed()) throw IntegrityCheckCancelled();
}

// A byte copy of an encrypted file, checked whole under the key before it
// moves into place.
void copyStaged(const QString& source, const QString& target, const DbFileWork::Proceed& proceed) {
    goOn(proceed);
    StagedDbFile staged(target);
    copyFileBytes(source, staged.path());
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
    bool written = false;
    try {
        goOn(proceed);
        // An empty file would open as a new, empty database.
        if (QFileInfo(pickedPath).isFile() && QFileInfo(pickedPath).size() == 0)
            throw StateError(messages.emptyDbFile(pickedPath));
        withTemporaryFileCopy(pickedPath, [&](const QString& copy) {
            goOn(proceed);
            DbCipherService::DetectedDb opened = cipher.openDetected(copy);
            if (!opened.db) throw StateError(messages.pickedFileNotDb(pickedPath));
            const DbStorageKind kind = opened.kind;
            // Commits that sit only in the copied log become part of the file.
            cipher.checkpoint(*opened.db);
            opened.db.reset();
            if (kind == DbStorageKind::encrypted)
                copyStaged(copy, target, proceed);
            else
                cipher.migratePlaintextToEncrypted(messages, copy, target, proceed);
            written = true;
        });
        // The new file is ours and encrypted: one connection for both.
        const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(target);
        CloudLocalBinding::detach(*db);
        writeTitleOn(*db, title);
    } catch (...) {
        work.error = std::current_exception();
        if (written) {
            try {
                cipher.deleteWithSidecars(target);
            } catch (...) {
            }
        }
    }
    return work;
}

DbFileWork DbFileWork::exportCopy(const QString& source, const QString& target, const QString& intermediate,
                                  const std::shared_ptr<SqliteDb>& liveHandle, const DbGateMessages& messages,
                                  const Proceed& proceed) {
    DbFileWork work;
    const DbCipherService cipher;
    try {
        goOn(proceed);
        // The open database proves its own kind; any other file is opened
        // once, by the connection that finds out what it is.
        DbCipherService::DetectedDb opened;
        if (liveHandle && !cipher.looksLikePlaintextSqlite(source))
            opened = {DbStorageKind::encrypted, liveHandle};
        else
            opened = cipher.openDetected(source);
        if (!opened.db) throw StateError(messages.invalidDbFile(source));
        if (opened.kind == DbStorageKind::encrypted) {
            cipher.checkpoint(*opened.db);
            opened.db.reset();
            copyStaged(source, target, proceed);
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
