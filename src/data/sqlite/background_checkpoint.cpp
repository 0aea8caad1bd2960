#include "data/sqlite/background_checkpoint.h"

#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QDebug>

#include <exception>

void BackgroundCheckpoint::start(const QString& path, bool encrypted) {
    CipherWork::run([path, encrypted] { run(path, encrypted); });
}

bool BackgroundCheckpoint::run(const QString& path, bool encrypted) {
    try {
        const std::shared_ptr<SqliteDb> db = encrypted ? SqliteDb::openEncrypted(path) : SqliteDb::open(path);
        db->connection()->execute(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"));
        db->dispose();
        return true;
    } catch (const std::exception& e) {
        qWarning() << "Background checkpoint failed:" << e.what();
        return false;
    }
}
