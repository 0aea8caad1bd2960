#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class DbExecutor;
class SqliteDb;

namespace builder {

// The file work of a new database made from the builder: the folder, the
// file name, the empty encrypted file and its first contents. It touches no
// preference and no shared object, so it runs on a worker thread; the open
// handle it returns is then used by one thread at a time.
struct NewDbWork {
    // Lays down the contents of a new file on its connection.
    using Contents = std::function<void(DbExecutor&)>;

    QString path;                  // the new file; empty when no file was made
    std::shared_ptr<SqliteDb> db;  // set on success
    std::exception_ptr error;      // set on failure; no file of this run is then left

    // Makes `folder` with its parents, the file named after `title` in it
    // and, in one transaction, its contents (writeContents when `contents`
    // is empty). Never throws: on any failure the connection is closed and
    // the file, with the "-wal" and "-shm" files this run made, is deleted.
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
