#include "application/cloud/cloud_local_binding.h"

#include "data/sqlite/sqlite_db.h"

const QStringList& CloudLocalBinding::linkKeys() {
    static const QStringList keys = {
        QStringLiteral("cloud_db_name"),
        QStringLiteral("cloud_instance_uid"),
        QStringLiteral("cloud_last_seq"),
        QStringLiteral("cloud_write_blocked"),
        QStringLiteral("cloud_write_block_reason"),
        QStringLiteral("cloud_sync_state"),
        QStringLiteral("cloud_sync_reason"),
        QStringLiteral("cloud_sync_detail"),
        QStringLiteral("cloud_sync_at"),
        QStringLiteral("cloud_pending_count"),
    };
    return keys;
}

void CloudLocalBinding::detach(SqliteDb& db) {
    SqliteConnection& c = *db.connection();
    c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
    QStringList marks;
    SqlArgs args;
    for (const QString& key : linkKeys()) {
        marks << QStringLiteral("?");
        args.emplace_back(key);
    }
    c.execute(
        QStringLiteral("DELETE FROM app_meta WHERE key IN (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
        args);
}
