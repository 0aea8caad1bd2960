#pragma once

#include <QString>

class SqliteConnection;

// The copy of a database taken before a template structure update. It is
// written from the database's open connection with SQLite's online backup,
// so committed pages still in the write-ahead log are in it, into a new
// file beside the database: encrypted under the application key, or
// plaintext when the database file is. The copy is staged under a temporary
// name, checked whole (SqliteIntegrityCheck) and only then renamed to
// "<base>.backup.<ms><ext>".
class TemplateUpdateBackup {
public:
    TemplateUpdateBackup() = delete;

    // Pages copied per backup step: all in one, so the copy is one write
    // transaction on the staged file. Nothing else writes to the source
    // meanwhile (writes run on the UI thread, which this runs on).
    static constexpr int kPagesPerStep = -1;

    static QString pathFor(const QString& dbPath, qint64 millis);

    // Writes the copy of the database at `dbPath` open on `source` and
    // returns its path. Fails with the first failing step's error; nothing
    // is left at the backup path then.
    static QString write(SqliteConnection& source, const QString& dbPath, qint64 millis);
};
