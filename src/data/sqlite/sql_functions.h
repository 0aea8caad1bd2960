#pragma once

struct sqlite3;

// The application's own SQL functions, registered on every connection it
// opens:
//   casefold(x): the Unicode case folding of x's text (QString::toCaseFolded),
//   so that "Ёлка" and "ёЛКА", or a final sigma and a medial one, compare
//   equal; NULL stays NULL. Deterministic, so it may appear in indexes.
//   valuetext(x): x as the application shows a stored value as text
//   (SqlValue::toText: shortest round-trip form of a real); NULL stays NULL.
//   labeljoin(x, ...): the texts of the arguments (as valuetext), trimmed,
//   the non-empty ones joined by one blank; never NULL.
//   secretmask(x): the mask shown for a secret (secretMask) of x's text;
//   NULL stays NULL.
//   rowfilter(x, ...): 1 when the test of the calling thread's
//   SqlRowFilter::Scope holds for the arguments, else 0.
// All but rowfilter are deterministic.
// Fails with the SQLite error when a registration is refused.
void registerSqlFunctions(sqlite3* handle);
