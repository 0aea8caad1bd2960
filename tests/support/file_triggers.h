#pragma once

#include "data/sqlite/sqlite_connection.h"

#include <sqlite3.h>

// Lets the triggers stored in the file run on this connection, as they
// never do on a connection of the program (SqliteConnection::openHandle).
// For tests that make a write fail or spread through a trigger of their
// own, to show how the code under test meets a failure or a write it did
// not make; lasts until the handle is opened again.
inline void letFileTriggersRun(SqliteConnection& connection) {
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// Lifts the defensive mode every connection of the program has, so that a
// test can damage a file's schema records as a hostile or broken file holds
// them (PRAGMA writable_schema); lasts until the handle is opened again.
inline void letSchemaRecordsBeWritten(SqliteConnection& connection) {
    sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
}
