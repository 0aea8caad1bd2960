// Opens an existing file read-write with SQLite's own call; without the create flag a missing file
// is not made.
sqlite3* openPlain(const char* path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
    return db;
}
