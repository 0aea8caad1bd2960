#pragma once

#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <functional>

// Runs `setUp` on the connection of a newly opened `db` and on every handle
// the connection opens again after a storage fault. When the first run
// fails, `db` is disposed and the failure passed on.
inline void setUpEveryHandle(SqliteDb& db, const std::function<void(SqliteConnection&)>& setUp) {
    try {
        const std::shared_ptr<SqliteConnection>& connection = db.connection();
        setUp(*connection);
        connection->setHandleSetup(setUp);
    } catch (...) {
        db.dispose();
        throw;
    }
}
