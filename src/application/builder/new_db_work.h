#pragma once

#include "application/db/db_entry.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DbExecutor;
class DbFileNameClaim;
class SqliteDb;

namespace builder {

// The file work of a new database made from the builder: the folder, the
// file name, the encrypted file and its first contents. It touches no
// preference and no shared object, so it runs on a worker thread; the open
// handle it returns is then used by one thread at a time.
//
// The file takes the course of every new database of the catalogue: its
// name is claimed, the database is built under a staged name, its entry is
// promised, and only then is it moved into place. The claim stays with the
// caller, who stores the entry and then keeps the claim: a process killed
// at any step leaves either nothing or a whole database the next start of
// the catalogue lists.
struct NewDbWork {
    // Lays down the contents of a new file on its connection.
    using Contents = std::function<void(DbExecutor&)>;

    QString path;                            // the new file; empty when no file was made
    std::shared_ptr<SqliteDb> db;            // set on success
    std::exception_ptr error;                // set on failure; no file of this run is then left
    std::optional<DbEntry> entry;            // set on success: the promised entry, to be stored
    std::shared_ptr<DbFileNameClaim> claim;  // set on success: released without keep(), it deletes the file

    // Makes `folder` with its parents, the file named after `title` in it
    // and, in one transaction, its contents (writeContents when `contents`
    // is empty). Never throws: on any failure the connection is closed and
    // nothing of this run is left in the folder.
    static NewDbWork run(const QString& folder, const QString& title, const Contents& contents = {});

    // The contents in their order: user_version 1, the metadata tables,
    // app_meta and the view preset tables.
    static void writeContents(DbExecutor& db);
    // app_meta with exactly schema_version "2", meta_version (now, in epoch
    // milliseconds) and skip_registry_seed "1", each replacing a stored value.
    static void ensureAppMeta(DbExecutor& db);
    // view_preset, view_template and view_preset_active with their two
    // unique indexes, each created when missing.
    static void ensurePresetSchema(DbExecutor& db);
};

}  // namespace builder
