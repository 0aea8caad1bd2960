#pragma once

#include <sqlite3.h>

// The pre-update hook interface of the SQLCipher library, which is compiled
// with SQLITE_ENABLE_PREUPDATE_HOOK (third_party/sqlcipher). The library's
// header declares it only where that option is set for the includer too, and
// setting it for every source of the program would change nothing else, so
// the declarations are repeated here as the header has them.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
extern "C" {
void* sqlite3_preupdate_hook(sqlite3* db,
                             void (*xPreUpdate)(void* pCtx, sqlite3* db, int op, char const* zDb, char const* zName,
                                                sqlite3_int64 iKey1, sqlite3_int64 iKey2),
                             void*);
int sqlite3_preupdate_old(sqlite3*, int, sqlite3_value**);
int sqlite3_preupdate_count(sqlite3*);
int sqlite3_preupdate_depth(sqlite3*);
int sqlite3_preupdate_new(sqlite3*, int, sqlite3_value**);
}
#endif
