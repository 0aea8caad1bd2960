/*
 * Builds a new encrypted database file from a cloud dump and registers it in the list of
 * databases. Both entry points claim a file name, describe the entry, build the file, add the
 * entry and at last keep the claim; they differ in the thread that does the building. buildFile()
 * works on a staged file and fills it in one transaction, so the target receives a database only
 * after the checks have passed. An error at any step before keep() gives the name back.
 */
#include "application/db/cloud_dump_database_creator.h"

#include "application/cloud/cloud_dump_schema.h"
#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/cloud/meta_consistency_check.h"
#include "application/db/db_file_name_claim.h"
#include "application/db/db_gate_state.h"
#include "application/db/last_db_store.h"
#include "application/security/db_cipher_service.h"
#include "application/security/staged_db_file.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_integrity_check.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// Needs a unique key column in app_meta; an existing value is overwritten.
void creatorUpsertAppMeta(DbExecutor& db, const QString& key, const QString& value) {
    db.rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
                                "value = excluded.value"),
                 {key, value});
}

}  // namespace

CloudDumpDatabaseCreator::CloudDumpDatabaseCreator(QString folder, PreferenceStore& prefs)
    : m_folder(std::move(folder)), m_prefs(prefs) {}

// Runs inside the transaction opened by buildFile(), so any exception leaving it undoes the tables
// and rows together. The order matters: tables before rows, both checks after the rows, and the
// app's own facts last.
void CloudDumpDatabaseCreator::fill(DbExecutor& db, SqliteConnection& connection, const QString& localName,
                                    const CloudDump& dump, const Link& link) {
    CloudDumpSchema::createTables(db, dump.member("schema")["tables"], true);
    CloudDumpSchema::insertDumpSection(connection, dump.rows(), CloudDumpRows::Section::meta, false);
    // A linked copy keeps the cloud's record rows it refuses (a UNIQUE value
    // the cloud holds twice) as received changes that failed, shown and
    // tried again by its passes, instead of failing the download.
    const QString cloudName = link.cloudDbName.trimmed();
    // Filled by the handler passed below while rows are inserted; both stay empty for a copy
    // without a cloud name.
    std::vector<CloudDumpSchema::SetAsideRow> setAside;
    QHash<QString, qint64> setAsideCount;
    CloudDumpSchema::insertDumpSection(
        connection, dump.rows(), CloudDumpRows::Section::data, false, {},
        cloudName.isEmpty() ? CloudDumpSchema::RowRefused() : CloudDumpSchema::setAsideInto(setAside, setAsideCount));
    // The counts of rows set aside go into the check, because those rows are in the dump but not
    // in the tables.
    const QStringList problems = CloudDumpSchema::validateDumpManifest(db, dump.member("manifest"), setAsideCount);
    if (!problems.isEmpty())
        throw StateError(CloudDumpSchema::firstProblems(dumpValidationFailedText(), problems));
    // Tests the metadata against the tables just created, which the manifest alone does not show.
    const QStringList inconsistent = MetaConsistencyCheck::collectMetaConsistencyErrors(connection);
    if (!inconsistent.isEmpty())
        throw StateError(CloudDumpSchema::firstProblems(uploadValidationFailedText(), inconsistent));
    // The dump carries no indexes and no defaults: the app's own tables get
    // theirs as they would when the file is opened.
    CloudDumpSchema::ensureAppSchema(db);
    creatorUpsertAppMeta(db, QStringLiteral("db_title"), localName);
    if (!cloudName.isEmpty()) {
        // A failure here does not stop the build; entryFor() puts the same cloud name into the
        // entry.
        try {
            creatorUpsertAppMeta(db, QStringLiteral("cloud_db_name"), cloudName);
        } catch (const std::exception&) {
        }
    }
    // Sequence 0 is stored, while a negative or absent one leaves the key out.
    if (link.serverSeq && *link.serverSeq >= 0)
        creatorUpsertAppMeta(db, QStringLiteral("cloud_last_seq"), QString::number(*link.serverSeq));
    if (link.cloudInstanceUid && !link.cloudInstanceUid->trimmed().isEmpty())
        creatorUpsertAppMeta(db, QStringLiteral("cloud_instance_uid"), link.cloudInstanceUid->trimmed());
    // Written through the same executor, so the refused rows are committed or rolled back with the
    // rest of the copy. One save() follows after all of them are collected.
    if (!setAside.empty()) {
        CloudSyncStateStore state(db);
        CloudFailedChanges failed(state);
        for (const CloudDumpSchema::SetAsideRow& row : setAside)
            failed.keepRefusedRow(row.table, row.id, row.data, row.error);
        failed.save();
    }
    // SQLite keeps user_version in the database file, so a rollback undoes this as well.
    db.rawUpdate(QStringLiteral("PRAGMA user_version = 1;"));
}

// Does the whole build on the calling thread and returns when the entry is registered.
DbEntry CloudDumpDatabaseCreator::create(const QString& localName, const CloudDump& dump, const Link& link) {
    // The name is taken at once, as an empty file, and given back on every
    // path that does not reach keep().
    DbFileNameClaim claim(m_folder, DbCipherService().buildEncryptedFileName(DbGateState::safeFileName(localName)));
    const DbEntry entry = entryFor(claim.path(), localName, link);
    claim.promiseEntry(entry);
    buildFile(claim.path(), localName, dump, link);
    // Registered after the build, so the list never names a file whose build failed.
    LastDbStore(m_prefs).addDbEntry(entry);
    claim.keep();
    return entry;
}

// Takes its arguments by value: the coroutine frame must own them across the suspension, when a
// caller's references could be gone.
QCoro::Task<DbEntry> CloudDumpDatabaseCreator::createOffThread(QString localName,
                                                               std::shared_ptr<const CloudDump> dump, Link link) {
    DbFileNameClaim claim(m_folder, DbCipherService().buildEncryptedFileName(DbGateState::safeFileName(localName)));
    const DbEntry entry = entryFor(claim.path(), localName, link);
    claim.promiseEntry(entry);
    // The worker borrows the dump: this frame keeps it until the worker is
    // done, so it is also released here, on the caller's thread, with its
    // staging connection.
    const CloudDump* source = dump.get();
    // The worker gets its own copies of the path, name and link, and uses neither the claim nor
    // this object.
    QFuture<std::exception_ptr> building =
        CipherWork::run([target = claim.path(), localName, source, link]() -> std::exception_ptr {
            // Any exception comes back as a value, so the awaiting side can rethrow it with its
            // original type.
            try {
                buildFile(target, localName, *source, link);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    if (const std::exception_ptr error = co_await building) std::rethrow_exception(error);
    LastDbStore(m_prefs).addDbEntry(entry);
    claim.keep();
    co_return entry;
}

// Uses no state of the object, which lets the worker call it without capturing one.
void CloudDumpDatabaseCreator::buildFile(const QString& target, const QString& localName, const CloudDump& dump,
                                         const Link& link) {
    // Checked before a file is staged. contains() has to come before the subscript, because
    // reading an absent key of a const JSON object is undefined.
    const auto& schema = dump.member("schema");
    if (!schema.is_object() || !schema.contains("tables") || !schema["tables"].is_array())
        throw StateError(QStringLiteral("Dump schema missing tables"));
    // The staged file and its companions are deleted on every path that
    // does not reach commit().
    StagedDbFile staged(target);
    {
        const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(staged.path());
        try {
            Sqlite3Executor executor(*db);
            // One transaction spans the whole fill.
            executor.rawUpdate(QStringLiteral("BEGIN;"));
            try {
                fill(executor, *db->connection(), localName, dump, link);
                executor.rawUpdate(QStringLiteral("COMMIT;"));
            } catch (...) {
                // A failing rollback is swallowed so that the throw below passes on the error that
                // caused it.
                try {
                    executor.rawUpdate(QStringLiteral("ROLLBACK;"));
                } catch (...) {
                }
                throw;
            }
            // Runs after COMMIT, on the finished content, but before the staged file takes the
            // target's place.
            SqliteIntegrityCheck::require(*db->connection(), SqliteIntegrityCheck::newFileFailedText());
        } catch (...) {
            // Closes the database before the staged file is cleaned up during unwinding.
            db->dispose();
            throw;
        }
        // The connection must be closed before commit() turns the staged file into the target.
        db->dispose();
    }
    staged.commit();
}

// Describes the file before it is built, from the claimed path and the link alone.
DbEntry CloudDumpDatabaseCreator::entryFor(const QString& path, const QString& localName, const Link& link) {
    // Taken once, so the creation and link times of the entry are identical.
    const QString now = nowIso();
    const QString cloudName = link.cloudDbName.trimmed();
    const QString uid = link.cloudInstanceUid ? link.cloudInstanceUid->trimmed() : QString();
    DbEntry entry(QString::number(QDateTime::currentMSecsSinceEpoch()), localName, path, now);
    // Without a cloud name the three link fields stay unset; the uid is handled separately and may
    // be set without them.
    if (!cloudName.isEmpty())
        entry = entry.copyWith({.cloudDbName = DbEntry::OptionalText(cloudName),
                                .cloudDisplayName = DbEntry::OptionalText(localName),
                                .cloudLinkedAt = DbEntry::OptionalText(now)});
    if (!uid.isEmpty()) entry = entry.copyWith({.cloudInstanceUid = DbEntry::OptionalText(uid)});
    return entry;
}
