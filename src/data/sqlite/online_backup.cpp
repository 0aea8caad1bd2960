/*
 * Copies one main database into another by stepping a SQLite backup until it reports something
 * other than OK, busy or locked, then finishing it and throwing what failed.
 */
#include "data/sqlite/online_backup.h"

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

void copyWithOnlineBackup(SqliteConnection& source, SqliteConnection& target, int pagesPerStep) {
    sqlite3* to = target.handle();
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", source.handle(), "main");
    // sqlite3_backup_init leaves its error on the destination handle.
    if (!backup) throw SqliteException::fromConnection(to, sqlite3_errcode(to));
    int rc = SQLITE_OK;
    do {
        rc = sqlite3_backup_step(backup, pagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Finishing comes before either throw, because it also frees the backup object after a failed
    // step.
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw SqliteException(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    if (finished != SQLITE_OK) throw SqliteException::fromConnection(to, finished);
}
