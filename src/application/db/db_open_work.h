#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DbGateMessages;
class SqliteConnection;
class SqliteDb;

// The file work of opening a database, everything that reads or writes the
// file itself: converting a legacy ".db" file, both validations, opening,
// stamping the identity keys and reading the schema version. It touches no
// preference and no shared object, so it runs on a worker thread; the open
// handle it returns is then used by one thread at a time.
//
// `proceed`, when given, is asked while a legacy file is converted or copied
// (SqliteIntegrityCheck::runStoppable and the check), on the worker; false
// stops the open with IntegrityCheckCancelled, leaving no ".bq" file and the
// legacy file as it was. Once the ".bq" file is in place it is no longer asked.
struct DbOpenWork {
    using Proceed = std::function<bool()>;
    // What a legacy ".db" path turned into.
    struct Legacy {
        QString openPath;        // the path to open from here on
        bool handled = false;    // a legacy file was found and given a ".bq" path
        bool converted = false;  // this call wrote the ".bq" file
    };

    Legacy legacy;
    std::shared_ptr<SqliteDb> db;  // set on success
    int schemaVersion = 0;
    std::exception_ptr error;  // set on failure; no handle is then left open
    // The error is the caller's stop.
    bool cancelled() const;

    // Runs every step; never throws (a failure lands in `error`).
    static DbOpenWork run(const QString& path, const DbGateMessages& messages, const Proceed& proceed = {});

    // The legacy step alone. A legacy path with a file that is not invalid
    // gets the ".bq" path beside it; when no such file exists yet, a
    // plaintext file is converted and an encrypted one is copied after its
    // write-ahead log has been written back, under a temporary name that is
    // checked to open under the key before it moves into place.
    static Legacy migrateLegacyFile(const QString& path, const DbGateMessages& messages, const Proceed& proceed = {});

    // The checks of a file to open, made on a read-only connection so that a
    // file they refuse stays byte for byte as it was: not empty, an
    // encrypted or plaintext database, its quick check and format, and its
    // schema_version (readSchemaVersion). Throws the first failure.
    static void checkBeforeWriting(const QString& path, const DbGateMessages& messages);

    // Creates app_meta when missing and inserts db_id, db_kind "custom" and
    // db_version "1", each only when absent.
    static void ensureDbIdentity(SqliteDb& db);
    // The file's own identity: app_meta's db_id, trimmed; none when the file
    // has no app_meta, no such row or a blank value.
    static std::optional<QString> readDbId(SqliteConnection& connection);
    // The identity of a new database: milliseconds since the epoch followed
    // by the microseconds within the second as six digits.
    static QString newDbId();
    // The integer value of app_meta's schema_version. Fails with a state
    // error holding messages.missingAppMeta without the table, "No element"
    // without the row and a FormatException when the value is not a decimal
    // integer.
    static int readSchemaVersion(SqliteDb& db, const DbGateMessages& messages);
};
