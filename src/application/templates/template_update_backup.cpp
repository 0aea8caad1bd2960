/*
 * Copies an open database into a new file beside it and gives that file its final name only after
 * the copy passes an integrity check. The backup path is derived first, then a staged file is
 * opened, filled, checked, closed and committed, in that order. An error before the commit leaves
 * the backup path unused.
 */
#include "application/templates/template_update_backup.h"

#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/online_backup.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_integrity_check.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

QString TemplateUpdateBackup::pathFor(const QString& dbPath, qint64 millis) {
    const QFileInfo info(dbPath);
    const QString suffix = info.suffix();
    // With millis 1700, "shop.v2.db" gives "shop.v2.backup.1700.db", and "shop" gives
    // "shop.backup.1700" with no trailing dot.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".backup.") + QString::number(millis) +
                               (suffix.isEmpty() ? QString() : u'.' + suffix));
}

QString TemplateUpdateBackup::write(SqliteConnection& source, const QString& dbPath, qint64 millis) {
    const QString path = pathFor(dbPath, millis);
    const bool plaintext = DbCipherService().looksLikePlaintextSqlite(dbPath);
    StagedDbFile staged(path);
    const std::shared_ptr<SqliteDb> target =
        plaintext ? SqliteDb::open(staged.path()) : SqliteDb::openEncrypted(staged.path());
    try {
        // A staged file needs no journal on disk: a copy cut short is
        // deleted, never renamed into place (in memory: every connection's
        // defensive mode refuses none at all).
        target->connection()->execute(QStringLiteral("PRAGMA journal_mode = MEMORY;"));
        copyWithOnlineBackup(source, *target->connection(), TemplateUpdateBackup::kPagesPerStep);
        SqliteIntegrityCheck::require(*target->connection(), QStringLiteral("Backup check failed: "));
    } catch (...) {
        // Closed here because the staged file is cleaned up during unwinding, while the connection
        // should no longer hold it.
        target->dispose();
        throw;
    }
    target->dispose();
    staged.commit();
    return path;
}
