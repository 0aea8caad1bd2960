#include "data/sqlite/background_checkpoint.h"

#include "data/data_log_category.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"

#include <QDebug>
#include <QThread>

#include <sqlite3.h>

#include <exception>

namespace {

enum class Outcome { done, inTheWay, failed };

bool isBusy(const SqliteException& e) { return e.primaryCode() == SQLITE_BUSY || e.primaryCode() == SQLITE_LOCKED; }

// One attempt: copy what can be copied without waiting, then, when nothing
// is left to copy, empty the log (which needs every reader to be past it;
// no wait either, so a writer on the UI thread is never held up).
Outcome attempt(SqliteConnection& connection) {
    const SqlRows copied = connection.query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE);"));
    if (copied.empty()) return Outcome::done;  // not in WAL mode: nothing to copy
    const SqlRow& passive = copied.front();
    if (passive.at(0).toInteger() != 0 || passive.at(1).toInteger() != passive.at(2).toInteger())
        return Outcome::inTheWay;
    const SqlRows truncated = connection.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    if (!truncated.empty() && truncated.front().at(0).toInteger() != 0) return Outcome::inTheWay;
    return Outcome::done;
}

}  // namespace

void BackgroundCheckpoint::start(const QString& path, bool encrypted) {
    CipherWork::run([path, encrypted] { run(path, encrypted); });
}

bool BackgroundCheckpoint::run(const QString& path, bool encrypted, int attempts, std::chrono::milliseconds pause) {
    std::shared_ptr<SqliteDb> db;
    QString lastProblem;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) QThread::msleep(static_cast<unsigned long>(pause.count()));
        try {
            if (!db) {
                db = encrypted ? SqliteDb::openEncrypted(path) : SqliteDb::open(path);
                // Waiting is done here, between attempts, never inside one.
                db->connection()->execute(QStringLiteral("PRAGMA busy_timeout = 0;"));
            }
            if (attempt(*db->connection()) == Outcome::done) {
                db->dispose();
                return true;
            }
            lastProblem = QStringLiteral("a reader or writer is still using the log");
        } catch (const SqliteException& e) {
            if (!isBusy(e)) {
                qCWarning(lcData) << "Background checkpoint failed:" << e.what();
                return false;
            }
            lastProblem = e.message();
            // The open itself may have met the lock: open again next time.
            if (db) db->dispose();
            db.reset();
        } catch (const std::exception& e) {
            qCWarning(lcData) << "Background checkpoint failed:" << e.what();
            return false;
        }
    }
    if (db) db->dispose();
    qCWarning(lcData) << "Background checkpoint gave up after" << attempts << "attempts:" << lastProblem;
    return false;
}
