// Hooks handed to SQLite: the ones marked "bypass" let an exception out.
#include "data/sqlite/sqlite_callback.h"

#include <sqlite3.h>

class Guard {
public:
    void install(sqlite3* db) {
        sqlite3_commit_hook(db, &Guard::onCommit, this);
        sqlite3_rollback_hook(db, &Guard::onRollback, this);
        sqlite3_progress_handler(db, 1000, &Guard::onProgress, this);
        int enabled = 0;
        // The address of a value, not of a function SQLite calls.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &enabled);
    }

private:
    static int onCommit(void* self);
    static void onRollback(void* self);
    // Defined in its class, with a try of its own.
    static int onProgress(void* self) {  // bypass
        try {
            return static_cast<Guard*>(self)->stop() ? 1 : 0;
        } catch (...) {
            return 1;
        }
    }
    bool stop();
    bool refuse();
    int m_rollbacks = 0;
};

int Guard::onCommit(void* self) {  // bypass
    return static_cast<Guard*>(self)->refuse() ? 1 : 0;
}

void Guard::onRollback(void* self) {
    SqliteCallback::run([self] { ++static_cast<Guard*>(self)->m_rollbacks; });
}

namespace {

int waitAWhile(void* /*self*/, int attempt) {  // bypass
    return attempt < 10 ? 1 : 0;
}

}  // namespace

void waitFor(sqlite3* db) {
    sqlite3_busy_handler(
        db,
        &waitAWhile,
        nullptr);
}
