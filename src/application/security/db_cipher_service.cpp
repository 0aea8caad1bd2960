#include "application/security/db_cipher_service.h"

#include "application/security/db_copier.h"
#include "application/security/staged_db_file.h"
#include "core/config/db_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"
#include "data/sqlite/sqlite_maintenance_db.h"
#include "data/sqlite/sqlite_private_copy.h"
#include "data/sqlite/sqlite_side_files.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

const QByteArray kSqliteHeader("SQLite format 3\0", 16);

// The extension of the last path component, from its last dot, lower-cased;
// empty when the name has no dot or only begins with one.
QString extensionOf(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QStringView name = QStringView(path).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot).toString().toLower() : QString();
}

// The first column of the first row as text; empty without a row.
QString firstValue(SqliteConnection& connection, const QString& sql) {
    const SqlRows rows = connection.query(sql);
    return rows.empty() || rows.front().isEmpty() ? QString() : rows.front().at(0).toText();
}

// Whether the look at the file succeeds; any failure is a no.
template <typename Look>
bool succeeds(Look look) {
    try {
        look();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// How openDetectedAs opens the file it finds the kind of.
enum class Access { readWrite, readOnly, inspect };

// `copy`: the private copy an inspecting look reads, none to read in place.
std::shared_ptr<SqliteDb> openAs(const QString& path, DbStorageKind kind, Access access,
                                 const std::shared_ptr<const SqlitePrivateCopy>& copy) {
    const bool encrypted = kind == DbStorageKind::encrypted;
    switch (access) {
    case Access::inspect: return SqliteDb::openToInspect(path, encrypted, copy);
    case Access::readOnly: return encrypted ? SqliteDb::openEncrypted(path, true) : SqliteDb::openInternal(path, true);
    case Access::readWrite: break;
    }
    return encrypted ? SqliteDb::openEncrypted(path) : SqliteDb::open(path);
}

DbCipherService::DetectedDb openDetectedAs(const DbCipherService& cipher, const QString& path, Access access) {
    if (!QFileInfo(path).isFile()) return {};
    // Every look of an inspection reads the same copy, made once.
    const std::shared_ptr<const SqlitePrivateCopy> copy =
        access == Access::inspect ? SqlitePrivateCopy::whenNeeded(path) : nullptr;
    const auto openKind = [&](DbStorageKind kind) -> DbCipherService::DetectedDb {
        try {
            std::shared_ptr<SqliteDb> db = openAs(path, kind, access, copy);
            if (kind == DbStorageKind::plaintext)
                db->connection()->query(QStringLiteral("SELECT count(*) AS c FROM sqlite_master;"));
            return {kind, std::move(db)};
        } catch (const std::exception&) {
            return {};
        }
    };
    if (cipher.looksLikePlaintextSqlite(path)) {
        DbCipherService::DetectedDb plain = openKind(DbStorageKind::plaintext);
        return plain.db ? plain : DbCipherService::DetectedDb{};
    }
    if (DbCipherService::DetectedDb encrypted = openKind(DbStorageKind::encrypted); encrypted.db) return encrypted;
    return openKind(DbStorageKind::plaintext);
}

bool canOpenEncryptedVia(const QString& path, const std::shared_ptr<const SqlitePrivateCopy>& copy) {
    return succeeds([&] { SqliteDb::openToInspect(path, true, copy)->dispose(); });
}

bool canOpenPlaintextVia(const QString& path, const std::shared_ptr<const SqlitePrivateCopy>& copy) {
    return succeeds([&] {
        const auto db = SqliteDb::openToInspect(path, false, copy);
        db->connection()->query(QStringLiteral("SELECT count(*) AS c FROM sqlite_master;"));
        db->dispose();
    });
}

// The copy the probes of one file share; none when the file is read in
// place, or when no copy can be made (the probes then answer no).
std::optional<std::shared_ptr<const SqlitePrivateCopy>> probeCopyOf(const QString& path) {
    try {
        return QFileInfo(path).isFile() ? SqlitePrivateCopy::whenNeeded(path) : nullptr;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isSameFile(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

}  // namespace

QString DbCipherService::buildEncryptedFileName(const QString& name) const {
    return name.trimmed() + QStringLiteral(".bq");
}

bool DbCipherService::isEncryptedPath(const QString& path) const { return extensionOf(path) == QStringLiteral(".bq"); }

bool DbCipherService::isLegacyPath(const QString& path) const { return extensionOf(path) == QStringLiteral(".db"); }

bool DbCipherService::looksLikePlaintextSqlite(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(kSqliteHeader.size()) == kSqliteHeader;
}

bool DbCipherService::canOpenEncrypted(const QString& path) const {
    const auto copy = probeCopyOf(path);
    return copy && canOpenEncryptedVia(path, *copy);
}

bool DbCipherService::canOpenPlaintext(const QString& path) const {
    const auto copy = probeCopyOf(path);
    return copy && canOpenPlaintextVia(path, *copy);
}

DbStorageKind DbCipherService::detectStorageKind(const QString& path) const {
    if (looksLikePlaintextSqlite(path)) return DbStorageKind::plaintext;
    const auto copy = probeCopyOf(path);
    if (!copy) return DbStorageKind::invalid;
    if (canOpenEncryptedVia(path, *copy)) return DbStorageKind::encrypted;
    if (canOpenPlaintextVia(path, *copy)) return DbStorageKind::plaintext;
    return DbStorageKind::invalid;
}

DbCipherService::DetectedDb DbCipherService::openDetected(const QString& path, bool readOnly) const {
    return openDetectedAs(*this, path, readOnly ? Access::readOnly : Access::readWrite);
}

std::shared_ptr<SqliteDb> DbCipherService::openAuto(const QString& path, const DbCipherMessages& messages,
                                                    bool readOnly) const {
    if (DetectedDb detected = openDetected(path, readOnly); detected.db) return detected.db;
    throw StateError(messages.invalidDbFile(path));
}

DbCipherService::DetectedDb DbCipherService::inspect(const QString& path, const DbCipherMessages& messages) const {
    // A read-only connection cannot roll a journal back and would only fail;
    // what the journal says is the cause to tell.
    switch (SqliteSideFiles::journalBeside(path)) {
    case SqliteSideFiles::Journal::unfinished: throw StateError(messages.unfinishedJournal(path));
    case SqliteSideFiles::Journal::damaged: throw StateError(messages.damagedJournal(path));
    case SqliteSideFiles::Journal::none: break;
    }
    return openDetectedAs(*this, path, Access::inspect);
}

std::shared_ptr<SqliteDb> DbCipherService::openToInspect(const QString& path, const DbCipherMessages& messages) const {
    if (DetectedDb detected = inspect(path, messages); detected.db) return detected.db;
    throw StateError(messages.invalidDbFile(path));
}

void DbCipherService::deleteWithSidecars(const QString& path) const {
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const QFileInfo info(file);
        if (!info.exists() && !info.isSymLink()) continue;
        QFile handle(file);
        if (!handle.remove())
            throw AppException(QStringLiteral("Cannot delete file: %1 (%2)").arg(file, handle.errorString()));
    }
}

void DbCipherService::checkpoint(SqliteDb& db) const {
    const SqlRows rows = db.connection()->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    // The first column is 1 when a reader or writer kept the log from being
    // written back in full; a byte copy taken now would miss its pages.
    if (!rows.empty() && !rows.front().isEmpty() && rows.front().at(0).toInteger().value_or(0) != 0) {
        throw StateError(QStringLiteral("Database is busy: its write-ahead log could not be written back: ") +
                         db.path());
    }
}

QString DbCipherService::migratePlaintextToEncrypted(const DbCipherMessages& messages, const QString& sourcePath,
                                                     const QString& targetPath,
                                                     const std::function<bool()>& proceed) const {
    if (!QFileInfo::exists(sourcePath)) throw StateError(QStringLiteral("DB file not found: ") + sourcePath);
    if (isSameFile(sourcePath, targetPath)) {
        throw ArgumentError(QStringLiteral("A database cannot be converted into its own file: ") + sourcePath);
    }

    // The definitions are read and checked before any file is created, so a
    // refused source leaves nothing behind.
    qint64 userVersion = 0;
    {
        const auto source = SqliteDb::openInternal(sourcePath, true);
        const DbCopier copier(*source->connection(), messages);
        copier.checkDefinitions();
        userVersion = copier.userVersion();
        source->dispose();
    }
    if (proceed && !proceed()) throw IntegrityCheckCancelled();
    StagedDbFile staged(targetPath);
    {
        // One private connection does the whole copy: the source attached
        // read-only, the new file attached with the key, which is derived
        // once for the copy and its check.
        SqliteMaintenanceDb maintenance;
        if (firstValue(maintenance.connection(), QStringLiteral("PRAGMA cipher_version;")).trimmed().isEmpty())
            throw StateError(messages.sqlCipherUnavailable());
        const QString source = QStringLiteral("source");
        const QString target = QStringLiteral("target");
        SqliteConnection& connection = maintenance.connection();
        maintenance.attach(source, sourcePath, SqliteMaintenanceDb::Access::readOnly, std::nullopt);
        maintenance.attach(target, staged.path(), SqliteMaintenanceDb::Access::readWrite, dbKeyForPath(targetPath));
        SqliteIntegrityCheck::runStoppable(connection, proceed, [&] { maintenance.exportInto(target, source); });
        maintenance.detach(source);
        connection.execute(QStringLiteral("PRAGMA target.user_version = %1;").arg(userVersion));
        connection.execute(QStringLiteral("PRAGMA target.journal_mode = WAL;"));
        SqliteIntegrityCheck::require(connection, QStringLiteral("Encrypted DB integrity_check failed: "),
                                      SqliteIntegrityCheck::Depth::full, target, proceed);
        maintenance.close();
    }
    staged.commit();
    return targetPath;
}

void DbCipherService::exportPlaintextCopy(SqliteDb& db, const QString& targetPath) const {
    if (isSameFile(db.path(), targetPath)) {
        throw ArgumentError(QStringLiteral("A database cannot be copied over its own file: ") + targetPath);
    }
    const DbCipherMessages messages;
    const DbCopier copier(*db.connection(), messages);
    StagedDbFile staged(targetPath);
    {
        const auto target = SqliteDb::open(staged.path());
        // Rollback-journal mode: each page is written once, straight into the
        // file, and the copy stays one self-contained file that any SQLite
        // tool opens, also from a read-only folder.
        target->connection()->execute(QStringLiteral("PRAGMA journal_mode = DELETE;"));
        copier.copyInto(*target->connection());
        target->dispose();
    }
    {
        const auto check = SqliteDb::openInternal(staged.path(), true);
        SqliteIntegrityCheck::require(*check->connection(), QStringLiteral("Plaintext copy integrity_check failed: "));
        check->dispose();
    }
    staged.commit();
}

QString DbCipherService::dbKeyForPath(const QString& path) const {
    Q_UNUSED(path);
    return applicationDbKey();
}

bool DbCipherService::isMasterKey(const QString& text) const {
    const QString key = applicationDbKey();
    // Every character of the key is compared whatever the text holds, and
    // differences are gathered without an early exit.
    char16_t difference = text.size() == key.size() ? 0 : 1;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t typed = i < text.size() ? text[i].unicode() : char16_t(0);
        difference |= static_cast<char16_t>(typed ^ key[i].unicode());
    }
    return difference == 0;
}
