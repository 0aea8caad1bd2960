/*
 * Ties an open local database to a cloud database by rewriting its link keys in app_meta.
 * writeLink and writePublishedLink check their arguments, then run _writeLinkRows inside one
 * transaction; the second first compares the file's database id in that same transaction.
 * _writeLinkRows clears an earlier link when asked, stores the new name and uid, and last settles
 * which sync_log entries the upload already covered. The order matters, because detach deletes the
 * very keys that _set writes after it.
 */
#include "application/cloud/cloud_local_binding.h"

#include "application/cloud/cloud_schema_publish_result.h"
#include "application/db/db_open_work.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"

// Built once on the first call and shared. A link key left out of this list would survive detach
// and carry over into the next cloud instance.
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

void CloudLocalBinding::_checkArguments(const QString& cloudName, std::optional<qint64> snapshotLogId) {
    if (cloudName.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("cloudName: Must not be empty: \"") + cloudName + QLatin1Char('"'));
    if (snapshotLogId && *snapshotLogId < 0)
        throw ArgumentError(QStringLiteral("snapshotLogId: Must not be negative: ") + QString::number(*snapshotLogId));
}

void CloudLocalBinding::writeLink(SqliteDb& db, const QString& cloudName,
                                  const std::optional<QString>& cloudInstanceUid, bool newInstance,
                                  std::optional<qint64> snapshotLogId) {
    _checkArguments(cloudName, snapshotLogId);
    db.tx([&] { _writeLinkRows(db, cloudName, cloudInstanceUid, newInstance, snapshotLogId); });
}

bool CloudLocalBinding::isPublishedFile(SqliteDb& db, const CloudSchemaPublishResult& result) {
    // A result without an id is refused before the file is read, so an id missing on both sides
    // cannot pass for a match.
    if (!result.localDbId || result.localDbId->trimmed().isEmpty()) return false;
    return DbOpenWork::readDbId(*db.connection()) == result.localDbId->trimmed();
}

bool CloudLocalBinding::writePublishedLink(SqliteDb& db, const CloudSchemaPublishResult& result) {
    _checkArguments(result.dbName, result.snapshotLogId);
    bool written = false;
    db.tx([&] {
        // Leaving the lambda here ends the transaction with nothing written, and the caller gets
        // false.
        if (!isPublishedFile(db, result)) return;
        _writeLinkRows(db, result.dbName, result.cloudInstanceUid, result.newInstance, result.snapshotLogId);
        written = true;
    });
    return written;
}

void CloudLocalBinding::_writeLinkRows(SqliteDb& db, const QString& cloudName,
                                       const std::optional<QString>& cloudInstanceUid, bool newInstance,
                                       std::optional<qint64> snapshotLogId) {
    const QString name = cloudName.trimmed();
    const QString uid = cloudInstanceUid.value_or(QString()).trimmed();
    _ensureSchema(db);
    // Must come before the first _set. After it, a blank uid leaves the file with no
    // cloud_instance_uid at all, while without newInstance the stored one stays.
    if (newInstance) detach(db);
    _set(db, QStringLiteral("cloud_db_name"), name);
    if (!uid.isEmpty()) _set(db, QStringLiteral("cloud_instance_uid"), uid);
    if (!snapshotLogId) return;
    SqliteConnection& c = *db.connection();
    // Without this test the UPDATE would fail on a file that has no sync_log, and the whole link
    // would be rolled back.
    const bool hasLog =
        !c.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_log'")).empty();
    if (!hasLog) return;
    // The uploaded copy already holds these changes; sending them again
    // would apply them twice on the other devices.
    c.execute(QStringLiteral("UPDATE sync_log SET sent = 1 WHERE sent = 0 AND id <= ?"), {*snapshotLogId});
    // Counted after the UPDATE: with unsent ids 5, 8 and 12 and a snapshot id of 8, entries 5 and
    // 8 become sent and "1" is stored.
    const SqlRows rows = c.query(QStringLiteral("SELECT COUNT(*) AS n FROM sync_log WHERE sent = 0"));
    const qint64 pending = rows.empty() ? 0 : rows.front().value(QStringLiteral("n")).toInteger().value_or(0);
    _set(db, QStringLiteral("cloud_pending_count"), QString::number(pending));
}

void CloudLocalBinding::detach(SqliteDb& db) {
    // detach can be called on its own, so it makes the table itself; a DELETE on a missing table
    // would fail.
    _ensureSchema(db);
    QStringList marks;
    SqlArgs args;
    for (const QString& key : linkKeys()) {
        marks << QStringLiteral("?");
        args.emplace_back(key);
    }
    db.connection()->execute(
        QStringLiteral("DELETE FROM app_meta WHERE key IN (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
        args);
}

// The ON CONFLICT(key) clause depends on the primary key that _ensureSchema declares; without a
// unique key SQLite rejects the statement.
void CloudLocalBinding::_set(SqliteDb& db, const QString& key, const QString& value) {
    db.connection()->execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) "
                                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                             {key, value});
}

void CloudLocalBinding::_ensureSchema(SqliteDb& db) {
    db.connection()->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta(key TEXT PRIMARY KEY, value TEXT)"));
}
