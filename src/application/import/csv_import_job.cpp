/*
 * Turns batches of CSV rows into inserts and updates of one table, with a change-log entry for
 * each write. begin() must come first, since it settles how inserted rows are read back. run()
 * then cuts the rows into chunks, and runChunk() converts them, reads the stored rows they name
 * and passes each to importRow(), which skips, updates or inserts. Stored rows and pending inserts
 * are held for one chunk at most, while counters, row numbers and the pool of cloud ids carry on
 * through the job. A thrown error sends the chunk through a second pass, row by row.
 */
#include "application/import/csv_import_job.h"

#include "application/db/db_gate_state.h"
#include "application/import/csv_cell_conversion.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"
#include "core/utils/temporal_value.h"
#include "data/db/db_executor.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sql_quote.h"

#include <QDebug>

#include <algorithm>
#include <bit>

namespace {

const QString kUpsert = QStringLiteral("upsert");
// The chunk's savepoint is released before the first row savepoint opens, so the two are not
// nested; both lie inside the import's transaction.
const QString kChunkSavepoint = QStringLiteral("SAVEPOINT csv_import_chunk;");
const QString kChunkRelease = QStringLiteral("RELEASE SAVEPOINT csv_import_chunk;");
const QString kChunkRollback = QStringLiteral("ROLLBACK TO SAVEPOINT csv_import_chunk;");
const QString kRowSavepoint = QStringLiteral("SAVEPOINT csv_import_row;");
const QString kRowRelease = QStringLiteral("RELEASE SAVEPOINT csv_import_row;");
const QString kRowRollback = QStringLiteral("ROLLBACK TO SAVEPOINT csv_import_row;");

}  // namespace

CsvImportJob::CsvImportJob(DbExecutor& db, Options options) : m_db(db), m_options(std::move(options)), m_log(db) {
    const EntityMeta& entity = m_options.entity;
    QStringList mapped;
    for (const auto& [name, column] : m_options.mapping) {
        mapped.append(name);
        m_fieldTypes.append({name, entity.hasField(name) ? entity.field(name).type : FieldType::Text});
        // The index counts mapped fields, which come first in m_rowColumns, so it is also the
        // key's slot in a prepared row. It stays -1 when the key is not mapped.
        if (name == entity.primaryKey) m_primaryIndex = mapped.size() - 1;
    }
    for (const QString& name : entity.autoNowOnCreate)
        if (!mapped.contains(name) && !m_autoNowExtra.contains(name)) m_autoNowExtra.append(name);
    QStringList names = mapped;
    names.append(m_autoNowExtra);
    m_rowColumns = std::make_shared<const SqlColumns>(names);
    for (const FieldMeta& field : entity.requiredFields()) {
        // prepare() fills creation stamps itself, so they cannot be missing on insert. Any other
        // required field that is not mapped gets slot -1 here and is reported for each row that
        // would be inserted.
        if (entity.autoNowOnCreate.contains(field.name)) continue;
        m_requiredMissingCheck.emplace_back(m_rowColumns->indexOf(field.name),
                                            field.label.isEmpty() ? field.name : field.label);
    }
    // The key is left out because it selects the row. Unmapped creation stamps are left out too,
    // so an update keeps the stored stamp even though prepare() puts a new one in the row.
    for (const auto& [name, column] : m_options.mapping)
        if (name != entity.primaryKey) m_compared.push_back({name, m_rowColumns->indexOf(name)});
    if (!names.contains(entity.primaryKey)) {
        // The key goes last, matching insertRow(), which appends the id at the end of the values.
        // The header stays null when the shared one already has the key.
        names.append(entity.primaryKey);
        m_cloudIdColumns = std::make_shared<const SqlColumns>(names);
    }
    for (const QString& name : entity.autoNowOnCreate) {
        const int at = m_rowColumns->indexOf(name);
        const bool zoned = entity.hasField(name) && entity.field(name).type == FieldType::DatetimeTz;
        if (at >= 0) m_autoNowSlots.emplace_back(static_cast<size_t>(at), zoned);
    }
    const QString table = quoteIdentifier(entity.tableName);
    const QString key = quoteIdentifier(entity.primaryKey);
    m_selectOne =
        QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ? LIMIT 1");
    m_selectHead = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (");
    m_probe =
        QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ? LIMIT 1");
}

CsvImportJob::~CsvImportJob() = default;

void CsvImportJob::begin() {
    // Triggers may change a row after it is inserted: then it is read back
    // instead of taken from the insert itself.
    const std::shared_ptr<const TableSchema> schema = m_db.schemaOf(m_options.entity.tableName);
    // insertSql() and insertRow() choose their way of reading rows back by this flag and
    // m_rowIdName, so both must be settled before the first row is imported.
    m_hasTriggers = !schema->triggers().empty();
    m_rowIdName.clear();
    if (!m_hasTriggers && schema->hasRowid()) {
        // A table without row ids (WITHOUT ROWID) has its rows read back as
        // they are inserted. The row id is read under the first of its
        // names that no column takes.
        for (const QString& name : {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
            if (schema->column(name)) continue;
            m_rowIdName = name;
            break;
        }
    }
    // The change log's tables exist before the transaction: made inside it,
    // a rollback would drop them.
    m_log.ensureSchema(false);
    m_transaction.begin();
}

void CsvImportJob::commit() { m_transaction.commit(); }

void CsvImportJob::rollBack() { m_transaction.rollBack(); }

void CsvImportJob::run(const CsvRows& rows) {
    // With kChunk at 400, a call with 1000 rows makes chunks of 400, 400 and 200.
    for (qsizetype from = 0; from < rows.size(); from += kChunk)
        runChunk(rows, from, std::min(rows.size(), from + kChunk));
}

const CsvImportResult& CsvImportJob::runInTransaction(const CsvRows& rows) {
    // begin() stands outside the try, so a failure to open the transaction is passed on without a
    // rollback, while a failed commit() is rolled back.
    begin();
    try {
        run(rows);
        commit();
    } catch (...) {
        rollBack();
        throw;
    }
    return m_result;
}

void CsvImportJob::prepare(const QStringList& cells, Prepared& out) const {
    std::vector<SqlValue>& values = out.values;
    values.clear();
    values.reserve(static_cast<size_t>(m_rowColumns->size()));
    for (qsizetype i = 0; i < m_fieldTypes.size(); ++i) {
        const int column = m_options.mapping.at(i).second;
        // A row may have fewer cells than the mapping expects: column 5 of a row with 4 cells
        // gives a null instead of reading past the end.
        values.push_back(column >= 0 && column < cells.size()
                             ? CsvCellConversion::convert(m_fieldTypes.at(i).second, cells.at(column))
                             : SqlValue());
    }
    // Adds null slots for the unmapped creation stamps, which the next loop fills. With 3 mapped
    // fields and 1 such stamp, 3 values become 4.
    values.resize(static_cast<size_t>(m_rowColumns->size()));
    // Creation stamps for every row, before it is known whether it inserts.
    for (const auto& [at, zoned] : m_autoNowSlots) {
        SqlValue& value = values[at];
        if (!CsvCellConversion::isEmpty(value)) continue;
        value = zoned ? m_nowTz : m_nowLocal;
    }
    // A key that is unmapped or blank leaves the id null, which sends the row to the insert
    // branch. The id is reset as well as set, because the Prepared objects are reused by the next
    // chunk.
    if (m_primaryIndex >= 0 && !CsvCellConversion::isEmpty(values[static_cast<size_t>(m_primaryIndex)]))
        out.id = values[static_cast<size_t>(m_primaryIndex)];
    else
        out.id = SqlValue();
}

void CsvImportJob::runChunk(const CsvRows& rows, qsizetype from, qsizetype to) {
    // The clock is read once per chunk, so the rows of a chunk share their stamps, and a second
    // pass over it writes the same ones as the first.
    const DateTimeValue local = DateTimeValue::nowLocal();
    m_nowUtc = formatIsoTimestamp(DateTimeValue::nowUtc());
    m_nowLocal = nowIso();
    m_nowTz = formatStorageDateTimeTz(local, local.offsetFromUtc());

    std::vector<Prepared>& prepared = m_prepared;
    prepared.resize(static_cast<size_t>(to - from));
    for (qsizetype i = from; i < to; ++i) prepare(rows.at(i), prepared[static_cast<size_t>(i - from)]);
    // Indexes run on across chunks and run() calls, and a row is reported as its index plus 2: the
    // first row of the job is row 2, and the first row after a full chunk of 400 is row 402.
    const qint64 firstIndex = m_nextRowIndex;
    m_nextRowIndex += to - from;

    // Rolling back a savepoint does not touch members, so these copies let the second pass start
    // from the same counters, errors and id pool. Without them the chunk's rows would be counted
    // twice.
    const CsvImportResult before = m_result;
    const QList<qint64> cloudIdsBefore = m_cloudIds;
    m_db.rawUpdate(kChunkSavepoint);
    try {
        readChunkRows(prepared);
        for (size_t i = 0; i < prepared.size(); ++i) {
            ++m_result.processed;
            importRow(prepared[i], firstIndex + static_cast<qint64>(i) + 2, Pass::fast);
        }
        // Must come before the release, so that a failed read-back or log entry still undoes the
        // whole chunk, and before m_written is cleared, since it adds keys there.
        logPendingInserts();
        m_chunkRows = SqlTable();
        // The index holds positions in m_chunkRows, so the two are dropped together; an old
        // position would point into the next chunk's table.
        m_chunkKeys.clear();
        m_written.clear();
        m_db.rawUpdate(kChunkRelease);
        return;
    } catch (...) {
        // A row failed: the chunk again, each row under its own savepoint.
        m_chunkRows = SqlTable();
        m_chunkKeys.clear();
        m_written.clear();
        dropPendingInserts();
    }
    // ROLLBACK TO undoes the work but keeps the savepoint open; the RELEASE after it takes it off
    // the stack.
    m_db.rawUpdate(kChunkRollback);
    m_db.rawUpdate(kChunkRelease);
    m_result = before;
    m_cloudIds = cloudIdsBefore;
    for (size_t i = 0; i < prepared.size(); ++i) {
        ++m_result.processed;
        const qint64 rowNumber = firstIndex + static_cast<qint64>(i) + 2;
        m_db.rawUpdate(kRowSavepoint);
        // Taken after processed is raised, so a failing row still counts as processed, and then as
        // skipped, while whatever else it counted is taken back.
        const CsvImportResult rowBefore = m_result;
        try {
            importRow(prepared[i], rowNumber, Pass::rowByRow);
            // The row's insert is logged inside its own savepoint, so that the row and its log
            // entry are kept or undone together.
            logPendingInserts();
        } catch (...) {
            dropPendingInserts();
            const QString text = errorText(std::current_exception());
            m_db.rawUpdate(kRowRollback);
            m_db.rawUpdate(kRowRelease);
            m_result = rowBefore;
            ++m_result.skipped;
            m_result.errors.append(m_options.messages->rowMessage(rowNumber, text));
            continue;
        }
        m_db.rawUpdate(kRowRelease);
    }
}

// Rows without a key are left out, having nothing to look up. A key that occurs twice in the chunk
// is sent twice, but IN returns its stored row once.
void CsvImportJob::readChunkRows(const std::vector<Prepared>& rows) {
    SqlArgs ids;
    for (const Prepared& row : rows)
        if (!row.id.isNull()) ids.push_back(row.id);
    if (ids.empty()) return;
    // Chunks of one size share the text, and with it the prepared statement.
    if (m_selectChunkIds != ids.size()) {
        m_selectChunk = m_selectHead + sqlInPlaceholders(static_cast<qsizetype>(ids.size())) + QLatin1Char(')');
        m_selectChunkIds = ids.size();
    }
    m_chunkRows = m_db.rawQueryTable(m_selectChunk, ids);
    const int keyAt = m_chunkRows.columns()->indexOf(m_options.entity.primaryKey);
    for (qsizetype i = 0; i < m_chunkRows.size(); ++i)
        m_chunkKeys.insert(keyAt < 0 ? SqlValue() : m_chunkRows.value(i, keyAt), i);
}

bool CsvImportJob::StoredRow::same(int column, const SqlValue& value) const {
    static const SqlValue absent;
    // A field with no column in the stored row is compared as null, so a blank cell there is no
    // change.
    if (column < 0) return CsvCellConversion::sameValue(absent, value);
    return table ? CsvCellConversion::sameValue(*table, at, column, value)
                 : CsvCellConversion::sameValue(row->at(column), value);
}

// The result points into m_chunkRows or m_readBack, so it holds until the next single read or the
// end of the chunk, whichever comes first.
CsvImportJob::StoredRow CsvImportJob::storedRow(const SqlValue& id, Pass pass) {
    // A key the database chose for a pending row is known once it is read.
    if (m_pendingWithoutId) logPendingInserts();
    // The chunk's table was read before its writes. If key 7 stands in two rows of a chunk and the
    // first inserts it, m_chunkKeys still lacks it; m_written sends the second row to a single
    // read, which finds the new record. A key noted there needlessly costs one query.
    if (pass == Pass::fast && !m_written.contains(id)) {
        const qsizetype at = m_chunkKeys.find(id);
        return at < 0 ? StoredRow() : StoredRow{&m_chunkRows, at, nullptr};
    }
    SqlRows rows = m_db.rawQuery(m_selectOne, {id});
    if (rows.empty()) return {};
    m_readBack = std::move(rows.front());
    return {nullptr, -1, &m_readBack};
}

const std::vector<int>& CsvImportJob::storedPlaces(const std::shared_ptr<const SqlColumns>& header) {
    // Comparing pointers is enough because the header is kept: while m_storedHeader holds it, no
    // other header can take its address. headerFacts() and insertSql() rely on the same.
    if (header != m_storedHeader) {
        m_storedHeader = header;
        m_storedPlaces.clear();
        for (const ComparedField& field : m_compared) m_storedPlaces.push_back(m_storedHeader->indexOf(field.name));
    }
    return m_storedPlaces;
}

// The flags hold one char, 0 or 1, per entry of m_compared and serve as the map's key. For
// compared fields a, b, c, the flags 1, 0, 1 give the indexes 0 and 2 and a statement that sets a
// and c.
const CsvImportJob::UpdateShape& CsvImportJob::updateShape(const std::string& changedFlags) {
    // Rows of one file mostly change the same fields.
    if (m_lastUpdateShape && m_lastUpdateShape->first == changedFlags) return m_lastUpdateShape->second;
    auto it = m_updateShapes.find(changedFlags);
    if (it == m_updateShapes.end()) {
        UpdateShape shape;
        QStringList sets;
        for (size_t k = 0; k < changedFlags.size(); ++k) {
            if (!changedFlags[k]) continue;
            const QString& name = m_compared[k].name;
            shape.fields.push_back(static_cast<int>(k));
            shape.names.append(name);
            sets.append(quoteIdentifier(name) + QStringLiteral(" = ?"));
        }
        const EntityMeta& entity = m_options.entity;
        shape.sql = QStringLiteral("UPDATE ") + quoteIdentifier(entity.tableName) + QStringLiteral(" SET ") +
                    sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + quoteIdentifier(entity.primaryKey) +
                    QStringLiteral(" = ?");
        shape.header = std::make_shared<const SqlColumns>(shape.names);
        shape.namesJson = SyncLogStore::encodeChangedFields(shape.names);
        it = m_updateShapes.emplace(changedFlags, std::move(shape)).first;
    }
    // The pointer stays good as the map grows, because an unordered_map does not move its elements
    // when it rehashes.
    m_lastUpdateShape = &*it;
    return it->second;
}

const CsvImportJob::HeaderFacts& CsvImportJob::headerFacts(const std::shared_ptr<const SqlColumns>& header) {
    if (header != m_returnedFacts.header) {
        m_returnedFacts.header = header;
        m_returnedFacts.keyAt = header->indexOf(m_options.entity.primaryKey);
        m_returnedFacts.namesJson = SyncLogStore::encodeChangedFields(header->names());
    }
    return m_returnedFacts;
}

void CsvImportJob::importRow(Prepared& row, qint64 rowNumber, Pass pass) {
    const EntityMeta& entity = m_options.entity;
    const StoredRow stored = row.id.isNull() ? StoredRow() : storedRow(row.id, pass);
    if (stored) {
        // A stored row in this mode is passed over without an error message; only the skipped
        // counter shows it.
        if (m_options.mode == CsvImportMode::insertOnly) {
            ++m_result.skipped;
            return;
        }
        static const SqlValue absent;
        const std::vector<int>& places = storedPlaces(stored.columns());
        m_changedFlags.assign(m_compared.size(), 0);
        bool anyChanged = false;
        for (size_t k = 0; k < m_compared.size(); ++k) {
            const int slot = m_compared[k].slot;
            const SqlValue& value = slot < 0 ? absent : row.values[static_cast<size_t>(slot)];
            // The places index the stored row and the slots index the prepared one; the two have
            // separate headers, so their numbers need not agree.
            if (stored.same(places[k], value)) continue;
            m_changedFlags[k] = 1;
            anyChanged = true;
        }
        if (!anyChanged) {
            ++m_result.unchanged;
            return;
        }
        // Rows inserted before are logged before this update.
        logPendingInserts();
        const UpdateShape& shape = updateShape(m_changedFlags);
        if (m_options.updateCheck) {
            // The new values are the whole prepared row, including creation stamps this update
            // will not write; the names passed last tell which fields are at stake.
            if (const auto refusal =
                    m_options.updateCheck(row.id, stored.toRow(), SqlRow(m_rowColumns, row.values), shape.names)) {
                m_result.errors.append(m_options.messages->rowMessage(rowNumber, *refusal));
                ++m_result.skipped;
                return;
            }
        }
        if (m_options.rowCheck) {
            const SqlRow before = stored.toRow();
            // Only changed fields are laid over the stored row, so columns the file does not map
            // reach the check with their stored values.
            SqlRow record = before;
            for (const int k : shape.fields) {
                const int slot = m_compared[static_cast<size_t>(k)].slot;
                record.set(m_compared[static_cast<size_t>(k)].name,
                           slot < 0 ? absent : row.values[static_cast<size_t>(slot)]);
            }
            if (const auto refusal = m_options.rowCheck(row.id, &before, record)) {
                m_result.errors.append(m_options.messages->rowMessage(rowNumber, *refusal));
                ++m_result.skipped;
                return;
            }
        }
        std::vector<SqlValue> args;
        args.reserve(shape.fields.size() + 1);
        for (const int k : shape.fields) {
            const int slot = m_compared[static_cast<size_t>(k)].slot;
            args.push_back(slot < 0 ? absent : row.values[static_cast<size_t>(slot)]);
        }
        // Encoded before the key joins the arguments, because the shape's header names just the
        // changed fields. With two changes the log gets 2 values and the statement 3, the key last
        // for its WHERE.
        const QString data = SyncLogStore::encodeData(SqlRow(shape.header, args));
        args.push_back(row.id);
        m_db.rawUpdate(shape.sql, args);
        m_log.insertChange(entity.tableName, row.id, kUpsert, data, m_nowUtc, shape.namesJson);
        m_written.insert(row.id);
        ++m_result.updated;
        ++m_result.queuedForSync;
        return;
    }
    // Reached by rows whose key is not in the table and by rows without a key alike, since neither
    // has a stored row.
    if (m_options.mode == CsvImportMode::updateOnly) {
        ++m_result.skipped;
        return;
    }
    QStringList missing;
    // All missing labels are gathered first, so a row yields one message naming every gap.
    for (const auto& [slot, label] : m_requiredMissingCheck)
        if (slot < 0 || CsvCellConversion::isEmpty(row.values[static_cast<size_t>(slot)])) missing.append(label);
    if (!missing.isEmpty()) {
        m_result.errors.append(
            m_options.messages->requiredValuesMissing(rowNumber, missing.join(QStringLiteral(", "))));
        ++m_result.skipped;
        return;
    }
    // A cloud id is taken later, in insertRow(), so a refused row uses none up and the check sees
    // a keyless record as having no id.
    if (m_options.rowCheck) {
        // Rows inserted before are in the table for the check to see.
        const std::optional<SqlValue> id = row.id.isNull() ? std::nullopt : std::optional<SqlValue>(row.id);
        if (const auto refusal = m_options.rowCheck(id, nullptr, SqlRow(m_rowColumns, row.values))) {
            m_result.errors.append(m_options.messages->rowMessage(rowNumber, *refusal));
            ++m_result.skipped;
            return;
        }
    }
    insertRow(row);
}

qint64 CsvImportJob::takeCloudId() {
    // Ids already used in the table (by records of other devices) are passed
    // over; every id tried is used up.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The pool is refilled only when empty. If it holds 501, 502 and 503 and the table already
        // has the first two, 503 is returned and the next call reserves again. An empty
        // reservation ends the search with the error below.
        if (m_cloudIds.isEmpty()) m_cloudIds = m_options.cloudIds(static_cast<int>(kChunk));
        if (m_cloudIds.isEmpty()) break;
        const qint64 candidate = m_cloudIds.takeFirst();
        if (m_db.rawQuery(m_probe, {candidate}).empty()) return candidate;
    }
    throw StateError(QStringLiteral("Cloud id counter cannot find a free id for ") + m_options.entity.tableName);
}

const QString& CsvImportJob::insertSql(const std::shared_ptr<const SqlColumns>& header) {
    // Rows come with one of two headers (the shared one, or that with a cloud
    // id added): the last one's text is kept at hand.
    if (header == m_lastInsertHeader) return m_lastInsertSql;
    const QStringList& names = header->names();
    // Joined with a null character rather than a comma, so that a comma inside a column name
    // cannot make two different lists look alike.
    const QString signature = names.join(QChar(0));
    auto sql = m_insertSql.constFind(signature);
    if (sql == m_insertSql.constEnd()) {
        QStringList quoted;
        for (const QString& name : names) quoted.append(quoteIdentifier(name));
        QString text = QStringLiteral("INSERT INTO ") + quoteIdentifier(m_options.entity.tableName) +
                       QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES(") +
                       sqlInPlaceholders(names.size()) + QLatin1Char(')');
        // RETURNING gives the row before AFTER triggers have run, so tables with triggers go
        // without it; tables with a usable row id are read back in groups instead.
        if (!m_hasTriggers && m_rowIdName.isEmpty()) text += QStringLiteral(" RETURNING *");
        sql = m_insertSql.insert(signature, text);
    }
    m_lastInsertHeader = header;
    m_lastInsertSql = *sql;
    return m_lastInsertSql;
}

void CsvImportJob::insertRow(Prepared& row) {
    const EntityMeta& entity = m_options.entity;
    SqlValue id = row.id;
    // A copy only for a cloud id: the row may be imported again row by row.
    std::vector<SqlValue> withCloudId;
    const std::vector<SqlValue>* values = &row.values;
    const std::shared_ptr<const SqlColumns>* header = &m_rowColumns;
    if (id.isNull() && m_options.cloudIds) {
        id = takeCloudId();
        withCloudId = row.values;
        if (m_cloudIdColumns) {
            withCloudId.push_back(id);
            header = &m_cloudIdColumns;
        } else {
            withCloudId[static_cast<size_t>(m_rowColumns->indexOf(entity.primaryKey))] = id;
        }
        values = &withCloudId;
    }
    const QString& sql = insertSql(*header);
    // The usual path: the insert is only noted here, and logPendingInserts() writes its entry
    // later. A key chosen by the database is still unknown, so a flag is raised in place of an
    // entry in m_written, and storedRow() settles it before its next lookup.
    if (!m_rowIdName.isEmpty()) {
        const qint64 rowId = m_db.rawInsert(sql, *values);
        m_pendingInserts.push_back({rowId, id});
        if (id.isNull())
            m_pendingWithoutId = true;
        else
            m_written.insert(id);
        ++m_result.inserted;
        ++m_result.queuedForSync;
        return;
    }
    SqlRows back;
    if (m_hasTriggers) {
        const qint64 rowId = m_db.rawInsert(sql, *values);
        if (id.isNull()) id = rowId;
        back = m_db.rawQuery(m_selectOne, {id});
    } else {
        back = m_db.rawQuery(sql, *values);
    }
    // When the read-back finds nothing, the entry is made from the values given to the insert.
    if (back.empty()) back.emplace_back(*header, *values);
    const SqlRow& logged = back.front();
    const HeaderFacts& facts = headerFacts(logged.columns());
    if (id.isNull()) {
        // The key the database chose is taken from the returned row first; the last row id serves
        // where that row has no key value.
        if (facts.keyAt >= 0) id = logged.at(facts.keyAt);
        if (id.isNull()) id = m_db.rawQuery(QStringLiteral("SELECT last_insert_rowid()")).front().at(0);
    }
    m_log.insertChange(entity.tableName, id, kUpsert, SyncLogStore::encodeData(logged), m_nowUtc, facts.namesJson);
    m_written.insert(id);
    ++m_result.inserted;
    ++m_result.queuedForSync;
}

const QString& CsvImportJob::readBackSql(size_t ids) {
    // The first use of a count creates an empty entry, which is then filled. The ORDER BY is part
    // of the contract: logPendingInserts() matches rows by their position, not by looking at their
    // row ids.
    QString& sql = m_readBackSql[ids];
    if (sql.isEmpty()) {
        sql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(m_options.entity.tableName) +
              QStringLiteral(" WHERE ") + m_rowIdName + QStringLiteral(" IN (") +
              sqlInPlaceholders(static_cast<qsizetype>(ids)) + QStringLiteral(") ORDER BY ") + m_rowIdName;
    }
    return sql;
}

void CsvImportJob::logPendingInserts() {
    if (m_pendingInserts.empty()) return;
    const EntityMeta& entity = m_options.entity;
    // The rows come back in row-id order; `order` lists the pending rows in
    // that order (mostly the order they were inserted in).
    std::vector<size_t> order(m_pendingInserts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return m_pendingInserts[a].rowId < m_pendingInserts[b].rowId; });
    // Padded with the last id to a power of two, so that few texts (and
    // prepared statements) serve every count.
    const size_t width = std::bit_ceil(order.size());
    SqlArgs ids;
    ids.reserve(width);
    for (const size_t i : order) ids.push_back(m_pendingInserts[i].rowId);
    ids.resize(width, ids.back());
    const SqlRows back = m_db.rawQuery(readBackSql(width), ids);
    // The padding does not disturb this count, as IN returns a row once however often its id is
    // listed. A mismatch must stop here, because the positions worked out below would pair entries
    // with the wrong rows.
    if (back.size() != m_pendingInserts.size())
        throw StateError(QStringLiteral("Inserted rows of ") + entity.tableName +
                         QStringLiteral(" cannot be read back"));
    std::vector<size_t> backAt(order.size());
    for (size_t k = 0; k < order.size(); ++k) backAt[order[k]] = k;
    for (size_t i = 0; i < m_pendingInserts.size(); ++i) {
        const PendingInsert& pending = m_pendingInserts[i];
        const SqlRow& logged = back[backAt[i]];
        const HeaderFacts& facts = headerFacts(logged.columns());
        SqlValue id = pending.id;
        if (id.isNull()) {
            if (facts.keyAt >= 0) id = logged.at(facts.keyAt);
            if (id.isNull()) id = pending.rowId;
            // insertRow() could not note this key, so it is noted now; otherwise a later row of
            // the chunk with the same key would be taken for new.
            m_written.insert(id);
        }
        m_log.insertChange(entity.tableName, id, kUpsert, SyncLogStore::encodeData(logged), m_nowUtc, facts.namesJson);
    }
    // Dropped only once the last entry is written. If one throws, the handler in runChunk() drops
    // the list and the savepoint undoes the entries already made.
    dropPendingInserts();
}

void CsvImportJob::dropPendingInserts() {
    m_pendingInserts.clear();
    m_pendingWithoutId = false;
}
