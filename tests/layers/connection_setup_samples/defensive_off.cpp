// A handle that may write SQLite's own records of the schema.
void trustTheFile(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
}
