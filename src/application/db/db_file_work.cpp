#include "application/db/db_file_work.h"

#include "application/cloud/cloud_local_binding.h"
#include "application/db/db_gate_messages.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "application/storage/file_copy.h"
#include "application/storage/temporary_files.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>

namespace {

// Runs `body` on a connection opened for it, closed on every path.
template <typename Body>
void withOwnConnection(const QString& path, const DbGateMessages& messages, Body body) {
    std::shared_ptr<SqliteDb> db = DbCipherService().openAuto(path, messages);
    try {
        body(*db);
    } catch (...) {
        db->dispose();
        throw;
    }
    db->dispose();
}

void copyStaged(const QString& source, const QString& target) {
    StagedDbFile staged(target);
    copyFileBytes(source, staged.path());
    staged.commit();
}

}  // namespace

void DbFileWork::clearCloudBinding(const QString& path, const DbGateMessages& messages) {
    withOwnConnection(path, messages, [](SqliteDb& db) { CloudLocalBinding::detach(db); });
}

void DbFileWork::writeTitle(const QString& path, const QString& title, const DbGateMessages& messages) {
    try {
        withOwnConnection(path, messages, [&title](SqliteDb& db) {
            db.connection()->execute(
                QStringLiteral("INSERT INTO app_meta(key, value) VALUES('db_title', ?) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                {title});
        });
    } catch (...) {
    }
}

DbFileWork DbFileWork::importCopy(const QString& pickedPath, const QString& target, const QString& title,
                                  const DbGateMessages& messages) {
    DbFileWork work;
    const DbCipherService cipher;
    bool written = false;
    try {
        withTemporaryFileCopy(pickedPath, [&](const QString& copy) {
            const DbStorageKind kind = cipher.detectStorageKind(copy);
            if (kind == DbStorageKind::invalid) throw StateError(messages.pickedFileNotDb(pickedPath));
            // Commits that sit only in the copied log become part of the file.
            withOwnConnection(copy, messages, [&cipher](SqliteDb& db) { cipher.checkpoint(db); });
            if (kind == DbStorageKind::encrypted)
                copyStaged(copy, target);
            else
                cipher.migratePlaintextToEncrypted(messages, copy, target);
            written = true;
        });
        clearCloudBinding(target, messages);
        writeTitle(target, title, messages);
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
                                  const std::shared_ptr<SqliteDb>& liveHandle, const DbGateMessages& messages) {
    DbFileWork work;
    const DbCipherService cipher;
    try {
        if (cipher.detectStorageKind(source) == DbStorageKind::encrypted) {
            if (liveHandle)
                cipher.checkpoint(*liveHandle);
            else
                withOwnConnection(source, messages, [&cipher](SqliteDb& db) { cipher.checkpoint(db); });
            copyStaged(source, target);
        } else {
            cipher.migratePlaintextToEncrypted(messages, source, intermediate);
            copyStaged(intermediate, target);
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
