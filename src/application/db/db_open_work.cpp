#include "application/db/db_open_work.h"

#include "application/db/db_bootstrapper.h"
#include "application/db/db_gate_messages.h"
#include "application/db/db_path_utils.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "application/storage/file_copy.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

// An encrypted legacy file gets its log written back on a connection of its
// own before its bytes are copied: commits that sit only in "-wal" would
// otherwise be missing from the copy, and the log is deleted with the file.
void copyEncryptedLegacy(const DbCipherService& cipher, const QString& source, const QString& target,
                         const DbOpenWork::Proceed& proceed) {
    // Only a file with a log of its own needs the writable connection that
    // writes the log back.
    if (QFileInfo(source + QStringLiteral("-wal")).size() > 0) cipher.checkpoint(*SqliteDb::openEncrypted(source));
    if (proceed && !proceed()) throw IntegrityCheckCancelled();
    StagedDbFile staged(target);
    copyFileBytes(source, staged.path());
    if (proceed && !proceed()) throw IntegrityCheckCancelled();
    if (!cipher.canOpenEncrypted(staged.path()))
        throw StateError(QStringLiteral("Copied DB does not open under the key: ") + target);
    {
        const std::shared_ptr<SqliteDb> copy = SqliteDb::openEncrypted(staged.path(), true);
        try {
            SqliteIntegrityCheck::require(*copy->connection(), SqliteIntegrityCheck::newFileFailedText(),
                                          SqliteIntegrityCheck::copyDepth(SqliteIntegrityCheck::Copy::encryptedBytes),
                                          QStringLiteral("main"), proceed);
        } catch (...) {
            copy->dispose();
            throw;
        }
        copy->dispose();
    }
    staged.commit();
}

}  // namespace

void DbOpenWork::checkBeforeWriting(const QString& path, const DbGateMessages& messages) {
    // An empty file opens under any key as a new database: it would become
    // one at the first write.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) throw StateError(messages.emptyDbFile(path));
    // The look leaves nothing beside the file, whether it passes or not.
    const std::shared_ptr<SqliteDb> db = DbCipherService().openToInspect(path, messages);
    DbBootstrapper::validateOpenBrelloquinDb(*db);
    readSchemaVersion(*db, messages);
    db->dispose();
}

bool DbOpenWork::cancelled() const { return IntegrityCheckCancelled::holds(error); }

DbOpenWork::Legacy DbOpenWork::migrateLegacyFile(const QString& rawPath, const DbGateMessages& messages,
                                                 const Proceed& proceed) {
    const DbCipherService cipher;
    const QString path = sanitizePath(rawPath);
    Legacy legacy{path};
    if (!cipher.isLegacyPath(path) || !QFileInfo(path).isFile()) return legacy;
    const DbStorageKind kind = cipher.detectStorageKind(path);
    if (kind == DbStorageKind::invalid) return legacy;
    const QFileInfo info(path);
    const QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral(".bq"));
    if (!QFileInfo::exists(target)) {
        // The legacy file is read as it is before anything is written from
        // it or into it.
        checkBeforeWriting(path, messages);
        if (kind == DbStorageKind::encrypted)
            copyEncryptedLegacy(cipher, path, target, proceed);
        else
            cipher.migratePlaintextToEncrypted(messages, path, target, proceed);
        legacy.converted = true;
    }
    legacy.openPath = target;
    legacy.handled = true;
    return legacy;
}

void DbOpenWork::ensureDbIdentity(SqliteDb& db) {
    SqliteConnection& c = *db.connection();
    c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT);"));
    const QString insert = QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO NOTHING;");
    c.execute(insert, {QStringLiteral("db_id"), newDbId()});
    c.execute(insert, {QStringLiteral("db_kind"), QStringLiteral("custom")});
    c.execute(insert, {QStringLiteral("db_version"), QStringLiteral("1")});
}

std::optional<QString> DbOpenWork::readDbId(SqliteConnection& connection) {
    if (connection.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='app_meta' LIMIT 1;"))
            .empty())
        return std::nullopt;
    const SqlRows rows = connection.query(QStringLiteral("SELECT value FROM app_meta WHERE key = 'db_id' LIMIT 1;"));
    const QString id = rows.empty() || rows.front().isEmpty() ? QString() : rows.front().at(0).toText().trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

QString DbOpenWork::newDbId() {
    const qint64 millis = QDateTime::currentMSecsSinceEpoch();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() %
        1'000'000;
    return QString::number(millis) + QStringLiteral("%1").arg(qint64(micros), 6, 10, QLatin1Char('0'));
}

int DbOpenWork::readSchemaVersion(SqliteDb& db, const DbGateMessages& messages) {
    // A file without app_meta was never one of this program's databases.
    if (db.connection()
            ->query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='app_meta' LIMIT 1;"))
            .empty())
        throw StateError(messages.missingAppMeta(db.path()));
    const SqlRows rows =
        db.connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key='schema_version' LIMIT 1;"));
    if (rows.empty() || rows.front().size() == 0) throw StateError(QStringLiteral("No element"));
    const QString text = rows.front().at(0).toText();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) throw FormatException(QStringLiteral("Invalid radix-10 number: ") + text);
    return value;
}

DbOpenWork DbOpenWork::run(const QString& path, const DbGateMessages& messages, const Proceed& proceed) {
    DbOpenWork work;
    try {
        work.legacy = migrateLegacyFile(path, messages, proceed);
        const QString& openPath = work.legacy.openPath;
        DbBootstrapper::validateBrelloquinDb(openPath);
        // Every check reads the file on a read-only connection: the writable
        // one switches the journal to the write-ahead log, and the identity
        // is written, only into a file that passed them. A ".bq" file this
        // call converted was checked as it was written.
        if (!work.legacy.converted) checkBeforeWriting(openPath, messages);
        work.db = DbCipherService().openAuto(openPath, messages);
        ensureDbIdentity(*work.db);
        work.schemaVersion = readSchemaVersion(*work.db, messages);
    } catch (...) {
        if (work.db) work.db->dispose();
        work.db.reset();
        work.error = std::current_exception();
    }
    return work;
}
