#pragma once

#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo_bulk_update.h"
#include "data/repositories/entity_repo_cloud_ids.h"
#include "data/repositories/entity_repo_label_resolver.h"
#include "data/repositories/entity_repo_messages.h"
#include "data/repositories/entity_repo_query_builder.h"
#include "data/repositories/entity_repo_write_sql.h"
#include "data/repositories/entity_repo_write_state.h"
#include "data/repositories/record_update_result.h"
#include "data/repositories/stopped_formulas.h"
#include "data/repositories/stored_write_request.h"
#include "domain/meta/meta_registry.h"

#include <QHash>

#include <memory>
#include <optional>

class PreferenceStore;
class SyncLogStore;

// The rows of one `list` call, in query order: a compact table whose rows
// read like maps from column name to value.
struct PagedResult {
    SqlTable rows;
};

// The record repository of an open database: every read and write of the
// rows of the user's tables, driven by the metadata registry.
//
// Reads build one statement each (formula columns, named joins, typed
// conditions, search, sort) and return every matching row. Writes obey the
// cloud write block, give records of a cloud-linked database cloud ids, and
// append one change-log entry per write that commits together with the
// write: a failing write leaves neither a partial record nor an entry.
// While SyncGuard is active no entry is written.
//
// The repository borrows the connection and the preference store. The
// registry is shared with its owner, who may refill it in place; the column
// and foreign-key caches and the write statement texts fill per table on
// first use and are cleared only by setRegistry, so a schema change needs a
// new registry snapshot or a new repository. The cloud state and the presence of edit rules are kept
// between writes until the file says they may have changed
// (EntityRepoWriteState). UI thread only.
class EntityRepo {
public:
    static inline const QString kOpUpsert = QStringLiteral("upsert");
    static inline const QString kOpDelete = QStringLiteral("delete");

    EntityRepo(Sqlite3Executor executor, std::shared_ptr<const MetaRegistry> registry, PreferenceStore& prefs,
               std::shared_ptr<const EntityRepoMessages> messages = {});
    ~EntityRepo();
    EntityRepo(const EntityRepo&) = delete;
    EntityRepo& operator=(const EntityRepo&) = delete;

    // The registry entry; an unknown key fails with a state error before any
    // SQL runs.
    const EntityMeta& meta(const QString& entityKey) const;
    // The shared registry and the executor, for services that run stored SQL
    // over the same connection (the action engine).
    const MetaRegistry& registry() const { return *m_registry; }
    // Works on another registry from now on (a new structure of the same
    // file): the per-table caches and write texts are dropped.
    void setRegistry(std::shared_ptr<const MetaRegistry> registry);
    DbExecutor& executor() { return m_executor; }
    // The connection the executor runs on (to record what a unit of work
    // writes).
    const std::shared_ptr<SqliteConnection>& connection() const { return m_executor.connection(); }

    // The rows of an entity: the requested columns that exist (fields of the
    // table, formulas, dotted names), filtered, searched and sorted by
    // SQLite. No paging. SQL errors in formulas and joins reach the caller;
    // an inList/notInList operand that is not a list is an ArgumentError.
    // `gridText` keeps only rows whose shown cells contain a text.
    PagedResult list(const QStringList& columns, const QString& entityKey, const std::optional<AndFilter>& filter,
                     const SortSpec& sort, const QStringList& searchFields = {},
                     const QList<FilterSpec>& searchOrFilters = {},
                     const std::optional<QString>& searchText = std::nullopt,
                     const std::optional<GridTextFilter>& gridText = std::nullopt);
    // One whole record (primary key, fields, formulas), or none.
    std::optional<SqlRow> getById(const QString& entityKey, const SqlValue& recordId);
    // The formulas of the screen load that list() and getById() read for
    // (StoppedFormulas::Use); returns the one it replaces. A read stopped by
    // a budget notes its formulas there; those noted read as NULL.
    std::shared_ptr<StoppedFormulas> setStoppedFormulas(std::shared_ptr<StoppedFormulas> formulas);
    // The statement getById runs for the entity (none when no column of it
    // can be read), and getById with it: for a caller reading many records
    // of one entity, which builds the statement once. The statement holds
    // the entity's metadata and columns as they are now.
    std::optional<QString> getByIdSql(const QString& entityKey);
    std::optional<SqlRow> getByIdWith(const QString& sql, const SqlValue& recordId);

    // Inserts a record from the non-null, non-blank values of columns of the
    // table; the new row id.
    qint64 insert(const QString& entityKey, const SqlRow& values);
    // Writes the columns whose value really changes; 0 for a missing record,
    // no real change, or a change an edit rule blocks.
    qint64 update(const QString& entityKey, const SqlValue& recordId, const SqlRow& changes);
    // As update, telling a refusal by an edit rule (with its message) and a
    // missing record from a change set that changes nothing.
    RecordUpdateResult updateRecord(const QString& entityKey, const SqlValue& recordId, const SqlRow& changes);
    // Deletes a record (edit rules are not consulted); logs the delete even
    // when no row was there. The number of rows deleted.
    qint64 deleteRecord(const QString& entityKey, const SqlValue& recordId);

    std::optional<QString> checkRecordUpdateBlocked(const QString& entityKey, const SqlValue& recordId,
                                                    const QStringList& changedFields);
    // "table.column (count)" for each foreign key still referencing the record.
    QStringList findDeleteBlockers(const QString& entityKey, const SqlValue& recordId);

    // One change of many records (EntityRepoBulkUpdate).
    BulkUpdateResult bulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                     const QList<BulkUpdateSpec>& specs);
    BulkUpdatePreview previewBulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                             const QList<BulkUpdateSpec>& specs);

    // Log a change made by other means (stored action SQL).
    void logSyncUpsert(const QString& entityKey, const SqlValue& recordId,
                       const std::optional<QStringList>& changedFields = std::nullopt);
    void logSyncDelete(const QString& entityKey, const SqlValue& recordId);
    // Runs an UPDATE or DELETE stored in the database (an action step) with
    // the guards of a record write: the cloud write block first, then the
    // edit rules of every record the update targets. The statement runs
    // narrowed to the records chosen for it (request.narrowTo) that are not
    // locked; when all are locked, or none was chosen, it does not run. What
    // it really changed decides (StoredWriteConfinement): a change to a
    // record it was not run for (a request without targets: any record),
    // rows deleted by a REPLACE, a cascade or a trigger included, or to a
    // table of the program's own, undoes it and fails. Logs an upsert per
    // updated and a delete per deleted record, as captured. Its errors reach
    // the caller.
    StoredWriteResult runStoredWrite(const StoredWriteRequest& request);

    // An upsert entry of a record whose changed columns are known: it names
    // and carries exactly `changed` (the columns with their values after the
    // change), stamped with `ts` (none: now).
    void logSyncChanged(const QString& entityKey, const SqlValue& recordId, SqlRow changed,
                        const std::optional<QString>& ts = std::nullopt);
    // Whether the entity has an enabled record edit rule (true when that
    // cannot be read).
    bool hasRecordRules(const QString& entityKey);

    // Labels, keys and values through lookup paths (EntityRepoLabelResolver
    // holds the contract); a null result means none.
    SqlValueMap resolveLabels(const QString& entityKey, const SqlArgs& keys, const QString& labelPath);
    SqlArgs resolveIdsByPath(const QString& entityKey, const QString& fieldPath, const SqlValue& value);
    SqlArgs resolveIdsByAnyPath(const QString& entityKey, const QStringList& paths, bool like, const SqlValue& value);
    SqlValue resolveBToA(const BToAResolver& resolver, const SqlValue& key);
    SqlValue getFieldValue(const QString& entityKey, const SqlValue& key, const QString& fieldPath);
    // The statement getFieldValue runs for the entity and path (none when the
    // path leads nowhere), and getFieldValue with it: for a caller reading
    // the same field of many records, which builds the statement once.
    std::optional<QString> getFieldValueSql(const QString& entityKey, const QString& fieldPath);
    SqlValue getFieldValueWith(const QString& sql, const SqlValue& key);
    SqlValue resolveFieldByPath(const QString& entityKey, const SqlValue& key, const QString& path);
    std::optional<PathJoin> buildPathJoin(const QString& entityKey, const QString& path);
    static QString normalizeBulkExprForAlias(const QString& expression);

    // The current UTC time, ISO-8601 with milliseconds and "Z".
    static QString syncNowUtcIso();

    // The column names of a table as PRAGMA table_info lists them, from the
    // connection's table description; the list stays valid until the
    // table's schema changes.
    const QStringList& syncColumns(const QString& tableName);
    std::optional<QString> getAppMeta(const QString& key);
    std::optional<QString> cloudDbName();
    std::optional<QString> cloudWriteBlockedReason();
    // Fails with the block reason while a linked database refuses writes;
    // otherwise the cloud database name, none when not linked.
    std::optional<QString> ensureCloudWritable();
    // The cloud record ids of new records (the ones insert draws).
    EntityRepoCloudIds& cloudIdSource() { return m_cloudIds; }
    std::optional<SqlRow> loadRawRow(const EntityMeta& entity, const SqlValue& recordId);
    // The record's stored values of these columns; none without columns or
    // without the record.
    std::optional<SqlRow> loadRawColumns(const EntityMeta& entity, const SqlValue& recordId,
                                         const QStringList& columns);

private:
    struct LogRequest {
        std::optional<QString> ts;
        QString op;
        std::optional<QStringList> changedFields;
        bool includeData = true;
        std::optional<SqlRow> patchData;
    };
    void _logSyncChange(const EntityMeta& entity, const SqlValue& recordId, LogRequest request);
    // The column by which `list` orders the rows it has read itself, rather
    // than have SQLite sort them (whose sorter would hold a second copy of
    // every row while they are read); none when SQLite sorts.
    std::optional<QString> sortedAfterRead(const EntityMeta& entity, const QStringList& tableColumns,
                                           const EntityRepoQueryBuilder::ListRequest& request);
    SyncLogStore& syncLog();

    std::optional<QString> getByIdSql(const EntityMeta& entity);
    // The entity as the reads of the current screen load see it, and what
    // a stopped read notes there.
    const EntityMeta& readMeta(const QString& entityKey, std::optional<EntityMeta>& applied) const;
    template <typename Read>
    auto noteStops(const EntityMeta& entity, const QStringList& names, Read read);

    Sqlite3Executor m_executor;
    std::shared_ptr<const MetaRegistry> m_registry;
    std::shared_ptr<StoppedFormulas> m_stoppedFormulas;
    // The descriptions the column lists handed out belong to.
    QHash<QString, std::shared_ptr<const TableSchema>> m_columnCache;
    // Per table: whether its definition names no collation, so that every
    // column orders by the BINARY one.
    QHash<QString, bool> m_binaryCollationTables;
    std::unique_ptr<SyncLogStore> m_syncLog;
    bool m_appMetaReady = false;
    // The always-local entries are marked sent on the first log write only:
    // that UPDATE runs over all unsent entries, so per write it would grow
    // with the log. The cloud sync service marks them before each send.
    bool m_alwaysLocalMarked = false;
    std::shared_ptr<const EntityRepoMessages> m_messages;
    EntityRepoCloudIds m_cloudIds;
    EntityRepoWriteSql m_writeSql;
    EntityRepoWriteState m_writeState;
};
