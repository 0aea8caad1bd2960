#pragma once

struct sqlite3;

// SQLite's printf() and format() give NULL, not an error, when their result
// would pass the connection's length limit (printf('%.*c', 900000000, 'x')
// is NULL after building a value of the limit's size): a formula, a step's
// value or a rule's condition would go on with a silent NULL. install()
// puts in their place functions that give SQLite's own result and fail with
// "string or blob too big" where SQLite's would give NULL for a format that
// is not NULL. The result is made by SQLite's printf on a private in-memory
// handle of the calling thread with the same limits, so every format means
// what it means to SQLite.
class BoundedPrintf {
public:
    // Called where handles are opened (SqliteConnection::openHandle).
    static void install(sqlite3* db);

private:
    // Opens the in-memory handle SQLite's own printf runs on: the limits of
    // every handle, without install(). Defined in sqlite_connection.cpp,
    // the one place where handles are opened.
    static int openScratch(sqlite3** handle);
    friend class BoundedPrintfScratch;
};
