/*
 * Reads and writes the records of the registry's entities through one executor and logs writes for
 * sync. Reads take the entity's metadata with stopped formulas applied, build their SQL from it,
 * and note the formulas involved when a statement is stopped. Record writes first pass the cloud
 * write block, then keep only columns the table has, and run the statement and its log entry in
 * one transaction. Column lists, write SQL and write state are cached between calls, and
 * setRegistry resets them together.
 */
#include "data/repositories/entity_repo.h"

#include "data/repositories/sync_guard.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo_edit_rules.h"
#include "data/repositories/entity_repo_value_compare.h"
#include "data/repositories/stored_write_confinement.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_table_sort.h"
#include "data/sqlite/stored_sql_stopped.h"

#include <algorithm>
#include <tuple>

namespace {

// A row built from parallel name and value lists with one header.
SqlRow makeRow(QStringList names, std::vector<SqlValue> values) {
    return SqlRow(std::make_shared<const SqlColumns>(std::move(names)), std::move(values));
}

}  // namespace

// A null registry or message set is replaced by a default-made one, so the other methods
// dereference both without checking.
EntityRepo::EntityRepo(Sqlite3Executor executor, std::shared_ptr<const MetaRegistry> registry, PreferenceStore& prefs,
                       std::shared_ptr<const EntityRepoMessages> messages)
    : m_executor(std::move(executor)),
      m_registry(registry ? std::move(registry) : std::make_shared<const MetaRegistry>()),
      m_messages(messages ? std::move(messages) : std::make_shared<const EntityRepoMessages>()),
      m_cloudIds(m_executor, prefs), m_writeState(m_executor.connection()) {}

EntityRepo::~EntityRepo() = default;

// The caches go together with the registry they were filled under. References handed out by meta()
// point into the former registry and must not be used after this call.
void EntityRepo::setRegistry(std::shared_ptr<const MetaRegistry> registry) {
    m_registry = registry ? std::move(registry) : std::make_shared<const MetaRegistry>();
    m_columnCache.clear();
    m_binaryCollationTables.clear();
    m_writeSql = EntityRepoWriteSql();
    m_writeState = EntityRepoWriteState(m_executor.connection());
}

// The reference belongs to the current registry. An unknown key throws, so callers never have to
// handle a missing entity.
const EntityMeta& EntityRepo::meta(const QString& entityKey) const {
    auto it = m_registry->constFind(entityKey);
    if (it == m_registry->constEnd()) throw StateError(QStringLiteral("Unknown entity: ") + entityKey);
    return *it;
}

QString EntityRepo::syncNowUtcIso() { return formatIsoTimestamp(DateTimeValue::nowUtc()); }

// The schema is asked for on every call, so the cache does not save that lookup. It keeps alive
// the schema whose column list is returned: the reference holds until a later call finds a
// different schema for the table or setRegistry clears the cache.
const QStringList& EntityRepo::syncColumns(const QString& tableName) {
    std::shared_ptr<const TableSchema> schema = m_executor.schemaOf(tableName);
    auto it = m_columnCache.find(tableName);
    if (it == m_columnCache.end())
        it = m_columnCache.insert(tableName, std::move(schema));
    else if (*it != schema)
        *it = std::move(schema);
    return (*it)->ordinaryColumnNames();
}

// The swap hands back the set used before, so a caller can install its own for a while and then
// restore the former one.
std::shared_ptr<StoppedFormulas> EntityRepo::setStoppedFormulas(std::shared_ptr<StoppedFormulas> formulas) {
    std::swap(m_stoppedFormulas, formulas);
    return formulas;
}

// The result refers either to the registry's entity or to the copy stored in `applied`, so the
// caller's optional must live as long as the reference is used. Without stopped formulas no copy
// is made.
const EntityMeta& EntityRepo::readMeta(const QString& entityKey, std::optional<EntityMeta>& applied) const {
    const EntityMeta& entity = meta(entityKey);
    if (!m_stoppedFormulas || m_stoppedFormulas->isEmpty()) return entity;
    applied = m_stoppedFormulas->applied(entity);
    return *applied;
}

// Runs `read` and, when it is stopped, notes the formulas that took part before passing the error
// on. Nothing is retried here: the next read picks up the noted formulas through readMeta. An
// empty `names` stands for every formula of the entity.
template <typename Read>
auto EntityRepo::noteStops(const EntityMeta& entity, const QStringList& names, Read read) {
    try {
        return read();
    } catch (const StoredSqlStopped&) {
        // `entity` is the registry's: a formula is known by its own text.
        if (m_stoppedFormulas) {
            QStringList stopped;
            // Names that are plain columns or formulas already noted drop out here, so callers may
            // pass field lists unfiltered, with repeats or empty entries.
            for (const QString& name : names.isEmpty() ? entity.formulas.keys() : names)
                if (entity.formulas.contains(name) && !m_stoppedFormulas->contains(entity, name)) stopped.append(name);
            if (!stopped.isEmpty()) m_stoppedFormulas->note(entity, stopped);
        }
        throw;
    }
}

// The sort is decided before the SQL is built, because it determines whether the statement orders
// its rows or SqlTableSort does so afterwards. A request for which no statement can be built gives
// an empty result.
PagedResult EntityRepo::list(const QStringList& columns, const QString& entityKey,
                             const std::optional<AndFilter>& filter, const SortSpec& sort,
                             const QStringList& searchFields, const QList<FilterSpec>& searchOrFilters,
                             const std::optional<QString>& searchText, const std::optional<GridTextFilter>& gridText) {
    std::optional<EntityMeta> applied;
    const EntityMeta& entity = readMeta(entityKey, applied);
    const QStringList& tableColumns = syncColumns(entity.tableName);
    EntityRepoQueryBuilder::ListRequest request{columns,         filter,     sort,    searchFields,
                                                searchOrFilters, searchText, gridText};
    // A returned column means the statement goes out unordered and the rows are sorted below. Both
    // halves must agree, or the rows would come back unsorted or be sorted twice.
    const std::optional<QString> sortColumn = sortedAfterRead(entity, tableColumns, request);
    request.ordered = !sortColumn;
    const auto statement = EntityRepoQueryBuilder::buildList(entity, tableColumns, request);
    if (!statement) return {};
    // The formulas the read evaluates: its columns, its sort, its filters.
    QStringList evaluated = columns;
    evaluated << sort.field << searchFields;
    if (filter)
        for (const FilterSpec& spec : filter->filters) evaluated << spec.field;
    for (const FilterSpec& spec : searchOrFilters) evaluated << spec.field;
    // The registry's entity is passed here, not the local `entity`, which may be the copy with
    // stopped formulas applied.
    SqlTable rows = noteStops(meta(entityKey), evaluated,
                              [&] { return m_executor.storedQueryTable(statement->sql, statement->args); });
    if (!sortColumn) return {std::move(rows)};
    const int column = rows.columns()->indexOf(*sortColumn);
    return {SqlTableSort::sorted(std::move(rows), column, sort.asc)};
}

// Returns the column to sort by after the read, or nothing when SQLite must do the ordering. Every
// doubtful case returns nothing, which leaves the order to the statement.
std::optional<QString> EntityRepo::sortedAfterRead(const EntityMeta& entity, const QStringList& tableColumns,
                                                   const EntityRepoQueryBuilder::ListRequest& request) {
    // The rows are ordered here only where that gives SQLite's order: by a
    // column of the table that is read as it is stored, under the BINARY
    // collation. The key is left to SQLite, which reads rows in key order
    // without sorting them.
    const QString& field = request.sort.field;
    // The last test matters because a field that is not among the requested columns has no values
    // in the result to sort by.
    if (field == entity.primaryKey || !tableColumns.contains(field) || entity.formulas.contains(field) ||
        !request.columns.contains(field))
        return std::nullopt;
    // A formula may name its value after the field (an alias of its own).
    for (const QString& column : request.columns) {
        const auto formula = entity.formulas.constFind(column);
        if (formula != entity.formulas.constEnd() && EntityRepoQueryBuilder::hasExplicitAlias(formula->selectExpr))
            return std::nullopt;
    }
    auto binary = m_binaryCollationTables.constFind(entity.tableName);
    if (binary == m_binaryCollationTables.constEnd()) {
        const SqlRows rows = m_executor.rawQuery(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {entity.tableName});
        // The test is deliberately coarse: the word "collate" anywhere in the CREATE text, even
        // within a column name, rules the table out, as does finding no table of that name. The
        // answer is kept per table until setRegistry clears it.
        const bool plain = rows.size() == 1 && rows.front().at(0).isText() &&
                           !rows.front().at(0).toText().contains(QLatin1String("collate"), Qt::CaseInsensitive);
        binary = m_binaryCollationTables.insert(entity.tableName, plain);
    }
    if (!*binary) return std::nullopt;
    return field;
}

// The empty name list makes noteStops consider all formulas of the entity.
std::optional<SqlRow> EntityRepo::getById(const QString& entityKey, const SqlValue& recordId) {
    std::optional<EntityMeta> applied;
    const EntityMeta& entity = readMeta(entityKey, applied);
    const std::optional<QString> sql = getByIdSql(entity);
    if (!sql) return std::nullopt;
    return noteStops(meta(entityKey), {}, [&] { return getByIdWith(*sql, recordId); });
}

// Built from the registry's own entity, so unlike in getById stopped formulas are not applied to
// this text.
std::optional<QString> EntityRepo::getByIdSql(const QString& entityKey) { return getByIdSql(meta(entityKey)); }

// Only the statement's text is kept, so the null value stands in for an id that getByIdWith binds
// later. One text can thus serve many records of the entity.
std::optional<QString> EntityRepo::getByIdSql(const EntityMeta& entity) {
    auto statement = EntityRepoQueryBuilder::buildGetById(entity, syncColumns(entity.tableName), SqlValue());
    if (!statement) return std::nullopt;
    return std::move(statement->sql);
}

// The id is the only argument bound, so `sql` must be a text from getByIdSql or one with the same
// single parameter.
std::optional<SqlRow> EntityRepo::getByIdWith(const QString& sql, const SqlValue& recordId) {
    SqlRows rows = m_executor.storedQuery(sql, {recordId});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// A missing key and a stored NULL both read as no value, while an empty text is returned as it is.
std::optional<QString> EntityRepo::getAppMeta(const QString& key) {
    if (!m_appMetaReady) {
        m_executor.rawUpdate(
            QStringLiteral("CREATE TABLE IF NOT EXISTS app_meta (\n  key TEXT PRIMARY KEY,\n  value "
                           "TEXT\n);\n"));
        // Set only after the statement succeeded, so a failed attempt is repeated by the next
        // call.
        m_appMetaReady = true;
    }
    const SqlRows rows = m_executor.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ? LIMIT 1"), {key});
    if (rows.empty()) return std::nullopt;
    const SqlValue& value = rows.front().value(QStringLiteral("value"));
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

// A blank name and a failed read both count as no linked database, so this never throws a standard
// exception to its caller.
std::optional<QString> EntityRepo::cloudDbName() {
    try {
        const auto name = getAppMeta(QStringLiteral("cloud_db_name"));
        if (!name || name->trimmed().isEmpty()) return std::nullopt;
        return name->trimmed();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only the text "1", ignoring surrounding spaces, blocks: " 1 " does and "true" does not. A block
// without a reason gets the general message, so a returned value always has text to show.
std::optional<QString> EntityRepo::cloudWriteBlockedReason() {
    const auto blocked = getAppMeta(QStringLiteral("cloud_write_blocked"));
    if (!blocked || blocked->trimmed() != QLatin1String("1")) return std::nullopt;
    const auto reason = getAppMeta(QStringLiteral("cloud_write_block_reason"));
    if (!reason || reason->trimmed().isEmpty()) return QStringLiteral("Cloud DB is in maintenance mode");
    return reason->trimmed();
}

// Throws when a linked database is blocked, otherwise returns its name, or nothing when none is
// linked. The answer is stored in the write state and read again only when refresh() has left that
// state without one.
std::optional<QString> EntityRepo::ensureCloudWritable() {
    m_writeState.refresh();
    if (!m_writeState.cloud()) {
        EntityRepoWriteState::CloudState state;
        bool nameRead = true;
        try {
            if (const auto name = getAppMeta(QStringLiteral("cloud_db_name")); name && !name->trimmed().isEmpty())
                state.dbName = name->trimmed();
        } catch (const std::exception&) {
            // Unreadable counts as not linked, as in cloudDbName, but is read
            // again on the next write.
            nameRead = false;
        }
        // The block flag counts only for a linked database. This read stands outside the try, so
        // its failure stops the write instead of passing for "not blocked".
        if (state.dbName) state.blockReason = cloudWriteBlockedReason();
        if (!nameRead) return std::nullopt;
        m_writeState.setCloud(std::move(state));
    }
    const EntityRepoWriteState::CloudState& cloud = *m_writeState.cloud();
    if (cloud.blockReason) throw StateError(*cloud.blockReason);
    return cloud.dbName;
}

// Returns the new row's id. Fields are filtered first, and the key, the row and the log entry are
// then settled inside one transaction.
qint64 EntityRepo::insert(const QString& entityKey, const SqlRow& values) {
    // The write block comes first, before the entity is even looked up.
    const auto cloudDbName = ensureCloudWritable();
    const EntityMeta& entity = meta(entityKey);
    const QStringList& columns = syncColumns(entity.tableName);
    const QString ts = syncNowUtcIso();

    QStringList names;
    std::vector<SqlValue> written;
    names.reserve(values.size() + 1);
    written.reserve(static_cast<size_t>(values.size()) + 1);
    for (int i = 0; i < values.size(); ++i) {
        const QString& name = values.keys().at(i);
        const SqlValue& value = values.at(i);
        // Unknown columns, nulls and blank texts are left out, so the table's own defaults apply
        // to them. From name "A", note "  " and a null city, only name is written.
        if (!columns.contains(name) || value.isNull()) continue;
        if (value.isText() && value.asText()->trimmed().isEmpty()) continue;
        names.append(name);
        written.push_back(value);
    }

    qint64 id = 0;
    // A throw from the log undoes the insert too, so no row is kept without its log entry.
    withTransaction(m_executor, [&] {
        // A key passed as null or blank text was filtered out above, so it also gets a cloud id
        // here. If no id is offered, the statement runs without the key.
        if (cloudDbName && columns.contains(entity.primaryKey) && !names.contains(entity.primaryKey)) {
            if (const auto cloudId =
                    m_cloudIds.nextAvailableCloudId(cloudDbName, entity.tableName, entity.primaryKey)) {
                names.append(entity.primaryKey);
                written.push_back(*cloudId);
            }
        }
        const auto write = m_writeSql.insert(entity.tableName, entity.primaryKey, names);
        // Nothing is left to write, so the statement runs without arguments. The log request
        // carries neither data nor field names, which makes _logSyncChange read back the whole
        // stored row.
        if (names.isEmpty()) {
            id = m_executor.rawInsert(write.sql, {});
            _logSyncChange(entity, id, {ts, kOpUpsert, std::nullopt, true, std::nullopt});
            return;
        }
        id = m_executor.rawInsert(write.sql, written);
        // The values are moved into the log only now, after the insert has used them. They include
        // a cloud id added above.
        _logSyncChange(entity, id, {ts, kOpUpsert, names, true, SqlRow(write.columns, std::move(written))});
    });
    return id;
}

// Gives only the row count; callers that need to tell a blocked record from a missing one use
// updateRecord.
qint64 EntityRepo::update(const QString& entityKey, const SqlValue& recordId, const SqlRow& changes) {
    return updateRecord(entityKey, recordId, changes).changed;
}

// Compares the request with the stored row and writes only real differences. Each early return
// leaves the database unchanged and the log without an entry.
RecordUpdateResult EntityRepo::updateRecord(const QString& entityKey, const SqlValue& recordId, const SqlRow& changes) {
    using Status = RecordUpdateResult::Status;
    ensureCloudWritable();
    const EntityMeta& entity = meta(entityKey);
    const QStringList& columns = syncColumns(entity.tableName);
    if (changes.isEmpty()) return {};
    const QString ts = syncNowUtcIso();

    // Checked before the record is loaded: if none of the names is a column of the table, the
    // stored row need not be read.
    bool anyCandidate = false;
    for (const QString& name : changes.keys()) anyCandidate = anyCandidate || columns.contains(name);
    if (!anyCandidate) return {};
    const auto stored = loadRawRow(entity, recordId);
    if (!stored) return {Status::NotFound, 0, {}};

    QStringList names;
    std::vector<SqlValue> values;
    names.reserve(changes.size());
    values.reserve(static_cast<size_t>(changes.size()));
    for (int i = 0; i < changes.size(); ++i) {
        const QString& name = changes.keys().at(i);
        if (!columns.contains(name)) continue;
        // An equal value is neither written, checked against the rules nor logged. With a = 1 and
        // b = 3 stored, a request for a = 1 and b = 2 goes on with b alone.
        if (EntityRepoValueCompare::sameFieldValue(stored->value(name), changes.at(i))) continue;
        names.append(name);
        values.push_back(changes.at(i));
    }
    if (names.isEmpty()) return {};
    // The rules see only the fields that really change, so resending a locked field with its
    // stored value does not block the update. The write state was refreshed by ensureCloudWritable
    // above.
    if (m_writeState.hasRecordRules(m_executor, entity.entityKey)) {
        if (auto message = EntityRepoEditRules::check(m_executor, entity, recordId, names, *m_messages))
            return {Status::Blocked, 0, std::move(*message)};
    }

    const auto write = m_writeSql.update(entity.tableName, entity.primaryKey, names);
    SqlArgs args;
    args.reserve(values.size() + 1);
    args.insert(args.end(), values.cbegin(), values.cend());
    // The id is bound last, after the SET values, which stand in the order of `names`.
    args.push_back(recordId);
    qint64 changed = 0;
    withTransaction(m_executor, [&] {
        changed = m_executor.rawUpdate(write.sql, args);
        _logSyncChange(entity, recordId, {ts, kOpUpsert, names, true, SqlRow(write.columns, std::move(values))});
    });
    return {Status::Written, changed, {}};
}

// The delete and its log entry share one transaction, so a failure of either leaves the record in
// place and unlogged.
qint64 EntityRepo::deleteRecord(const QString& entityKey, const SqlValue& recordId) {
    ensureCloudWritable();
    const EntityMeta& entity = meta(entityKey);
    const QString ts = syncNowUtcIso();
    qint64 deleted = 0;
    withTransaction(m_executor, [&] {
        deleted = m_executor.rawDelete(m_writeSql.deleteById(entity.tableName, entity.primaryKey), {recordId});
        _logSyncChange(entity, recordId, {ts, kOpDelete, std::nullopt, false, std::nullopt});
    });
    return deleted;
}

std::optional<QString> EntityRepo::checkRecordUpdateBlocked(const QString& entityKey, const SqlValue& recordId,
                                                            const QStringList& changedFields) {
    return EntityRepoEditRules::check(m_executor, meta(entityKey), recordId, changedFields, *m_messages);
}

// Lists the foreign key columns whose rows point at this record, each with its count, as in
// "orders.customer_id (3)". An empty list means no such row was found.
QStringList EntityRepo::findDeleteBlockers(const QString& entityKey, const SqlValue& recordId) {
    const EntityMeta& entity = meta(entityKey);
    const SqlRows tables = m_executor.rawQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
    QStringList blockers;
    for (const SqlRow& tableRow : tables) {
        const SqlValue& tableName = tableRow.value(QStringLiteral("name"));
        if (tableName.isNull()) continue;
        const QString table = tableName.toText();
        const std::shared_ptr<const TableSchema> schema = m_executor.schemaOf(table);
        for (const TableForeignKey& key : schema->foreignKeys()) {
            if (key.parentTable != entity.tableName) continue;
            // A key over several columns is checked one column at a time, and only the columns
            // that refer to the entity's primary key are counted.
            for (qsizetype i = 0; i < key.from.size(); ++i) {
                const QString& from = key.from.at(i);
                const QString& to = key.to.at(i);
                if (to.isNull() || from.isNull() || to != entity.primaryKey) continue;
                const SqlRows count =
                    m_executor.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM ") + quoteIdentifier(table) +
                                            QStringLiteral(" WHERE ") + quoteIdentifier(from) + QStringLiteral(" = ?"),
                                        {recordId});
                const qint64 c = count.empty() ? 0 : count.front().value(QStringLiteral("c")).toReal().value_or(0);
                if (c > 0) blockers.append(QStringLiteral("%1.%2 (%3)").arg(table, from).arg(c));
            }
        }
    }
    return blockers;
}

// Reads the table's own columns without formulas, as needed for comparing stored values and for
// logging a whole record.
std::optional<SqlRow> EntityRepo::loadRawRow(const EntityMeta& entity, const SqlValue& recordId) {
    return loadRawColumns(entity, recordId, syncColumns(entity.tableName));
}

std::optional<SqlRow> EntityRepo::loadRawColumns(const EntityMeta& entity, const SqlValue& recordId,
                                                 const QStringList& columns) {
    // A SELECT needs at least one column, so an empty list ends here and looks to the caller like
    // a missing record.
    if (columns.isEmpty()) return std::nullopt;
    SqlRows rows = m_executor.rawQuery(m_writeSql.selectById(entity.tableName, entity.primaryKey, columns), {recordId});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Made on first use and then kept, so the reference stays good for as long as the repository
// lives.
SyncLogStore& EntityRepo::syncLog() {
    if (!m_syncLog) m_syncLog = std::make_unique<SyncLogStore>(m_executor);
    return *m_syncLog;
}

// Writes one log entry for a change already made. Callers run it after their statement, so a row
// read back here shows the new state; when called inside their transaction, the entry is undone
// with the change.
void EntityRepo::_logSyncChange(const EntityMeta& entity, const SqlValue& recordId, LogRequest request) {
    // Under an active guard the method leaves before touching the store, so not even the log's
    // tables are made.
    if (SyncGuard::active()) return;
    SyncLogStore& store = syncLog();
    // The argument is true until one call has succeeded and false from then on. The flag is set
    // afterwards, so a call that throws is repeated in full.
    store.ensureSchema(!m_alwaysLocalMarked);
    m_alwaysLocalMarked = true;

    std::optional<SqlRow> data = std::move(request.patchData);
    // Data the caller supplies is used first; otherwise the row is read back, except for deletes,
    // which have no row left to read.
    if (!data && request.includeData && request.op != kOpDelete) data = loadRawRow(entity, recordId);
    // Narrows the data to the changed fields, in their order and without repeats. Data a, b, c
    // with changed fields c, a, c, x becomes c, a. If none of the fields is present, the data
    // stays whole.
    if (data && request.changedFields && data->keys() != *request.changedFields) {
        QStringList names;
        std::vector<SqlValue> values;
        for (const QString& name : *request.changedFields) {
            if (!data->contains(name) || names.contains(name)) continue;
            names.append(name);
            values.push_back(data->value(name));
        }
        if (!names.isEmpty()) data = makeRow(std::move(names), std::move(values));
    }
    store.insertChangeData(entity.tableName, recordId, request.op, data, request.changedFields,
                           request.ts ? *request.ts : syncNowUtcIso());
}

// Logs a change made elsewhere, reading the record's current values. Without `changedFields` the
// whole row goes into the entry.
void EntityRepo::logSyncUpsert(const QString& entityKey, const SqlValue& recordId,
                               const std::optional<QStringList>& changedFields) {
    _logSyncChange(meta(entityKey), recordId, {std::nullopt, kOpUpsert, changedFields, true, std::nullopt});
}

void EntityRepo::logSyncDelete(const QString& entityKey, const SqlValue& recordId) {
    _logSyncChange(meta(entityKey), recordId, {std::nullopt, kOpDelete, std::nullopt, false, std::nullopt});
}

void EntityRepo::logSyncChanged(const QString& entityKey, const SqlValue& recordId, SqlRow changed,
                                const std::optional<QString>& ts) {
    // The names are copied before `changed` is moved into the request.
    QStringList names = changed.keys();
    _logSyncChange(meta(entityKey), recordId, {ts, kOpUpsert, std::move(names), true, std::move(changed)});
}

bool EntityRepo::hasRecordRules(const QString& entityKey) {
    // Refreshed here because no write check need have run before this call.
    m_writeState.refresh();
    return m_writeState.hasRecordRules(m_executor, meta(entityKey).entityKey);
}

// Runs a caller's statement in three steps: choose the records it may touch, narrow the text to
// them, and run it confined to them. The id lists in the result first hold the candidates and are
// replaced at the end by the records really changed.
StoredWriteResult EntityRepo::runStoredWrite(const StoredWriteRequest& request) {
    ensureCloudWritable();
    StoredWriteResult result;
    QStringList changed;
    if (request.update) {
        changed = request.changedFields;
        const EntityMeta& entity = meta(request.update->entityKey);
        for (const SqlValue& id : request.update->ids) {
            const auto block = EntityRepoEditRules::evaluate(m_executor, entity, id, changed, *m_messages);
            // A rule that could not be evaluated fails the write: a lock that
            // errors never unlocks, and the user learns which rule it was.
            if (block && block->notChecked) throw StateError(block->message);
            // Locked records are left out without an error: of ids 1, 2 and 3 with 2 locked, 1 and
            // 3 remain.
            if (!block) result.updatedIds.append(id);
        }
        // Every record the statement would change is locked: it does not run.
        if (!request.update->ids.isEmpty() && result.updatedIds.isEmpty()) return result;
    }
    if (request.remove) result.deletedIds = request.remove->ids;
    result.ran = true;
    // The statement runs narrowed to the records chosen for it, whatever its
    // own text says; nothing chosen, nothing runs.
    QString sql = request.sql;
    SqlArgs args = request.args;
    // Without `narrowTo` the request's own text runs, and only the confinement below limits it. If
    // both an update and a removal are given, the update's ids are used for narrowing.
    if (request.narrowTo && (request.update || request.remove)) {
        std::tie(sql, args) = request.narrowTo(request.update ? result.updatedIds : result.deletedIds);
        if (sql.isEmpty()) return result;
    }
    ConfinedWrite write;
    write.sql = std::move(sql);
    write.args = std::move(args);
    write.entityKey = request.update ? request.update->entityKey : request.remove ? request.remove->entityKey : QString();
    // These lists are the limits of the write: a list left empty permits no record that kind of
    // change.
    write.mayUpdate = result.updatedIds;
    write.mayDelete = result.deletedIds;
    // The rules were asked for the fields the request names; a record that
    // changed any other column is asked again for exactly those it changed.
    write.checkedColumns = changed;
    // Confined by what it changed: a change to any other record, or to a
    // table of the program's own, undoes it and fails.
    const ConfinedWriteResult written = StoredWriteConfinement(*this).run(write);
    // A chosen record that the statement did not change drops out of the result here.
    result.updatedIds = written.updated;
    // A delete entry removes the record on every other device: only records
    // the statement really deleted have one.
    result.deletedIds = written.deleted;
    return result;
}

// A helper made for this one call does the work on this repository.
BulkUpdateResult EntityRepo::bulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                             const QList<BulkUpdateSpec>& specs) {
    return EntityRepoBulkUpdate(*this).bulkUpdateByIds(entityKey, ids, specs);
}

BulkUpdatePreview EntityRepo::previewBulkUpdateByIds(const QString& entityKey, const QList<SqlValue>& ids,
                                                     const QList<BulkUpdateSpec>& specs) {
    return EntityRepoBulkUpdate(*this).previewBulkUpdateByIds(entityKey, ids, specs);
}
