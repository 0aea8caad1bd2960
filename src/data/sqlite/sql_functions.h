#pragma once

struct sqlite3;

// The application's own SQL functions, registered on every connection it
// opens:
//   casefold(x): the Unicode case folding of x's text (QString::toCaseFolded),
//   so that "Ёлка" and "ёЛКА", or a final sigma and a medial one, compare
//   equal; NULL stays NULL. Deterministic, so it may appear in indexes.
// Fails with the SQLite error when a registration is refused.
void registerSqlFunctions(sqlite3* handle);
