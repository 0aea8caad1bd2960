#include "application/builder/new_db_work.h"

#include "application/db/db_file_name_claim.h"
#include "application/db/db_gate_state.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/db/sqlite3_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace builder {

NewDbWork NewDbWork::run(const QString& folder, const QString& title, const Contents& contents) {
    NewDbWork work;
    try {
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
            throw AppException(QStringLiteral("Cannot create folder: ") + folder);
        // The free name is taken by creating the empty file: another new
        // database, install or import of the same title takes the next one.
        // Until its keep(), the claim deletes the file on every path.
        auto claim = std::make_shared<DbFileNameClaim>(
            folder, DbCipherService().buildEncryptedFileName(DbGateState::safeFileName(title)));
        const QString path = claim->path();
        const DbEntry entry(QString::number(QDateTime::currentMSecsSinceEpoch()), title, path, nowIso());
        {
            StagedDbFile staged(path);
            const std::shared_ptr<SqliteDb> building = SqliteDb::openEncrypted(staged.path());
            try {
                Sqlite3Executor executor(*building);
                withTransaction(executor, [&] { contents ? contents(executor) : writeContents(executor); });
            } catch (...) {
                building->dispose();
                throw;
            }
            building->dispose();
            // Promised before the database moves into place: a kill before
            // the entry is stored leaves it to be listed at the next start.
            claim->promiseEntry(entry);
            staged.commit();
        }
        work.db = SqliteDb::openEncrypted(path);
        work.path = path;
        work.entry = entry;
        work.claim = std::move(claim);
    } catch (...) {
        work.error = std::current_exception();
        if (work.db) {
            try {
                work.db->dispose();
            } catch (...) {
            }
            work.db.reset();
        }
        work.path.clear();
    }
    return work;
}

void NewDbWork::writeContents(DbExecutor& db) {
    db.rawUpdate(QStringLiteral("PRAGMA user_version = 1;"));
    MetaRepo(db).ensureSchema();
    ensureAppMeta(db);
    ensurePresetSchema(db);
}

void NewDbWork::ensureAppMeta(DbExecutor& db) {
    MetaRepo meta(db);
    meta.ensureAppMeta();
    meta.setAppMeta(QStringLiteral("schema_version"), QStringLiteral("2"));
    meta.setAppMeta(QStringLiteral("meta_version"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    meta.setAppMeta(QStringLiteral("skip_registry_seed"), QStringLiteral("1"));
}

void NewDbWork::ensurePresetSchema(DbExecutor& db) {
    db.rawUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS view_preset (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                       "  entity_key TEXT NOT NULL,\n  name TEXT NOT NULL,\n  preset_uid TEXT,\n  sort_order INTEGER,\n"
                       "  columns_json TEXT,\n  widths_json TEXT,\n  filters_json TEXT,\n  group_by_json TEXT,\n"
                       "  totals_json TEXT,\n  sort_json TEXT,\n  collapsed_json TEXT,\n"
                       "  is_template INTEGER NOT NULL DEFAULT 0\n);"));
    db.rawUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS view_preset_active (\n  entity_key TEXT PRIMARY KEY,\n"
                       "  preset_id INTEGER NOT NULL\n);"));
    // view_template and both unique indexes: the preset store's own schema
    // step makes them over the two tables above.
    PresetDbRepo(db).ensureSchema();
}

}  // namespace builder
