#include "data/sqlite/background_checkpoint.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QDebug>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <exception>

void BackgroundCheckpoint::start(const QString& path, bool encrypted) {
    QThreadPool::globalInstance()->start([path, encrypted] {
        run(path, encrypted);
        // The shared pool's threads outlive the task: the cipher library's
        // state for this thread goes now, not only when the thread ends.
        OPENSSL_thread_stop();
    });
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
