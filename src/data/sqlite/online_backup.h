#pragma once

class SqliteConnection;

// Copies the main database of `source` into `target` with SQLite's online
// backup, `pagesPerStep` pages a step (-1: all in one step), waiting a
// moment and going on while the source is busy. Throws the step's or the
// finish's failure.
void copyWithOnlineBackup(SqliteConnection& source, SqliteConnection& target, int pagesPerStep);
