/*
 * Hands the log setting to SqlCipherLog and returns its answer unchanged.
 */
#include "application/db/database_library_log.h"

#include "data/sqlite/sqlcipher_log.h"

bool DatabaseLibraryLog::route(const QString& logFile) { return SqlCipherLog::route(logFile); }
