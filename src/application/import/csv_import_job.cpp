#include "application/import/csv_import_job.h"

#include "application/db/db_gate_state.h"
#include "application/import/csv_cell_conversion.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"
#include "core/utils/temporal_value.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

#include <QDebug>

namespace {

const QString kUpsert = QStringLiteral("upsert");
const QString kChunkSavepoint = QStringLiteral("SAVEPOINT csv_import_chunk;");
const QString kChunkRelease = QStringLiteral("RELEASE SAVEPOINT csv_import_chunk;");
const QString kChunkRollback = QStringLiteral("ROLLBACK TO SAVEPOINT csv_import_chunk;");
const QString kRowSavepoint = QStringLiteral("SAVEPOINT csv_import_row;");
const QString kRowRelease = QStringLiteral("RELEASE SAVEPOINT csv_import_row;");
const QString kRowRollback = QStringLiteral("ROLLBACK TO SAVEPOINT csv_import_row;");

// Values with a shared header, in the order of `names`.
SqlRow rowOf(const QStringList& names, std::vector<SqlValue> values) {
    return SqlRow(std::make_shared<const SqlColumns>(names), std::move(values));
}

}  // namespace

CsvImportJob::CsvImportJob(DbExecutor& db, Options options)
    : m_db(db), m_options(std::move(options)), m_log(db) {
    const EntityMeta& entity = m_options.entity;
    QStringList mapped;
    for (const auto& [name, column] : m_options.mapping) {
        mapped.append(name);
        m_fieldTypes.append({name, entity.hasField(name) ? entity.field(name).type : FieldType::Text});
        if (name == entity.primaryKey) m_primaryIndex = mapped.size() - 1;
    }
    for (const QString& name : entity.autoNowOnCreate)
        if (!mapped.contains(name) && !m_autoNowExtra.contains(name)) m_autoNowExtra.append(name);
    for (const FieldMeta& field : entity.requiredFields()) {
        if (entity.autoNowOnCreate.contains(field.name)) continue;
        m_requiredMissingCheck.append(field.name);
        m_labels.insert(field.name, field.label.isEmpty() ? field.name : field.label);
    }
    QStringList names = mapped;
    names.append(m_autoNowExtra);
    m_rowColumns = std::make_shared<const SqlColumns>(names);
    for (const QString& name : entity.autoNowOnCreate) {
        const int at = m_rowColumns->indexOf(name);
        const bool zoned = entity.hasField(name) && entity.field(name).type == FieldType::DatetimeTz;
        if (at >= 0) m_autoNowSlots.emplace_back(static_cast<size_t>(at), zoned);
    }
    const QString table = quoteIdentifier(entity.tableName);
    const QString key = quoteIdentifier(entity.primaryKey);
    m_selectOne = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key +
                  QStringLiteral(" = ? LIMIT 1");
    m_selectHead = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" IN (");
    m_probe = QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ? LIMIT 1");
}

CsvImportJob::~CsvImportJob() = default;

void CsvImportJob::begin() {
    // Triggers may change a row after it is inserted: then it is read back
    // instead of taken from the insert itself.
    m_hasTriggers = !m_db.rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND "
                                                  "tbl_name = ? COLLATE NOCASE LIMIT 1"),
                                   {m_options.entity.tableName})
                         .empty();
    // The change log's tables exist before the transaction: made inside it,
    // a rollback would drop them.
    m_log.ensureSchema(false);
    m_transaction.begin();
}

void CsvImportJob::commit() { m_transaction.commit(); }

void CsvImportJob::rollBack() { m_transaction.rollBack(); }

void CsvImportJob::run(const CsvRows& rows) {
    for (qsizetype from = 0; from < rows.size(); from += kChunk)
        runChunk(rows, from, std::min(rows.size(), from + kChunk));
}

const CsvImportResult& CsvImportJob::runInTransaction(const CsvRows& rows) {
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

CsvImportJob::Prepared CsvImportJob::prepare(const QStringList& cells) const {
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(m_rowColumns->size()));
    for (qsizetype i = 0; i < m_fieldTypes.size(); ++i) {
        const int column = m_options.mapping.at(i).second;
        values.push_back(column >= 0 && column < cells.size()
                             ? CsvCellConversion::convert(m_fieldTypes.at(i).second, cells.at(column))
                             : SqlValue());
    }
    values.resize(static_cast<size_t>(m_rowColumns->size()));
    // Creation stamps for every row, before it is known whether it inserts.
    for (const auto& [at, zoned] : m_autoNowSlots) {
        SqlValue& value = values[at];
        if (!CsvCellConversion::isEmpty(value)) continue;
        value = zoned ? m_nowTz : m_nowLocal;
    }
    Prepared out;
    if (m_primaryIndex >= 0 && !CsvCellConversion::isEmpty(values[static_cast<size_t>(m_primaryIndex)]))
        out.id = values[static_cast<size_t>(m_primaryIndex)];
    out.values = SqlRow(m_rowColumns, std::move(values));
    return out;
}

void CsvImportJob::runChunk(const CsvRows& rows, qsizetype from, qsizetype to) {
    const DateTimeValue local = DateTimeValue::nowLocal();
    m_nowUtc = formatIsoTimestamp(DateTimeValue::nowUtc());
    m_nowLocal = nowIso();
    m_nowTz = formatStorageDateTimeTz(local, local.offsetFromUtc());

    QList<Prepared> prepared;
    prepared.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) prepared.append(prepare(rows.at(i)));
    const qint64 firstIndex = m_nextRowIndex;
    m_nextRowIndex += to - from;

    const CsvImportResult before = m_result;
    const QList<qint64> cloudIdsBefore = m_cloudIds;
    m_db.rawUpdate(kChunkSavepoint);
    try {
        readChunkRows(prepared);
        for (qsizetype i = 0; i < prepared.size(); ++i) {
            ++m_result.processed;
            importRow(prepared[i], firstIndex + i + 2, Pass::fast);
        }
        m_chunkRows.clear();
        m_written.clear();
        m_db.rawUpdate(kChunkRelease);
        return;
    } catch (...) {
        // A row failed: the chunk again, each row under its own savepoint.
        m_chunkRows.clear();
        m_written.clear();
    }
    m_db.rawUpdate(kChunkRollback);
    m_db.rawUpdate(kChunkRelease);
    m_result = before;
    m_cloudIds = cloudIdsBefore;
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        ++m_result.processed;
        const qint64 rowNumber = firstIndex + i + 2;
        m_db.rawUpdate(kRowSavepoint);
        const CsvImportResult rowBefore = m_result;
        try {
            importRow(prepared[i], rowNumber, Pass::rowByRow);
        } catch (...) {
            const QString text = failureText(std::current_exception());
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

void CsvImportJob::readChunkRows(const QList<Prepared>& rows) {
    SqlArgs ids;
    for (const Prepared& row : rows)
        if (!row.id.isNull()) ids.push_back(row.id);
    if (ids.empty()) return;
    QString sql = m_selectHead;
    sql.reserve(sql.size() + 3 * static_cast<qsizetype>(ids.size()) + 1);
    for (size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    sql += QLatin1Char(')');
    const QString& key = m_options.entity.primaryKey;
    for (SqlRow& row : m_db.rawQuery(sql, ids)) {
        const QString text = row.value(key).toText();
        m_chunkRows.insert(text, std::move(row));
    }
}

std::optional<SqlRow> CsvImportJob::storedRow(const SqlValue& id, Pass pass) {
    const QString text = id.toText();
    if (pass == Pass::fast && !m_written.contains(text)) {
        const auto it = m_chunkRows.constFind(text);
        if (it == m_chunkRows.constEnd()) return std::nullopt;
        return *it;
    }
    SqlRows rows = m_db.rawQuery(m_selectOne, {id});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

void CsvImportJob::importRow(Prepared& row, qint64 rowNumber, Pass pass) {
    const EntityMeta& entity = m_options.entity;
    const std::optional<SqlRow> stored = row.id.isNull() ? std::nullopt : storedRow(row.id, pass);
    if (stored) {
        if (m_options.mode == CsvImportMode::insertOnly) {
            ++m_result.skipped;
            return;
        }
        QStringList changed;
        std::vector<SqlValue> args;
        for (const auto& [name, column] : m_options.mapping) {
            if (name == entity.primaryKey) continue;
            const SqlValue& value = row.values.value(name);
            if (CsvCellConversion::sameValue(stored->value(name), value)) continue;
            changed.append(name);
            args.push_back(value);
        }
        if (changed.isEmpty()) {
            ++m_result.unchanged;
            return;
        }
        if (m_options.updateCheck) {
            if (const auto refusal = m_options.updateCheck(row.id, *stored, row.values, changed)) {
                m_result.errors.append(m_options.messages->rowMessage(rowNumber, *refusal));
                ++m_result.skipped;
                return;
            }
        }
        const QString signature = changed.join(QChar(0));
        auto sql = m_updateSql.constFind(signature);
        if (sql == m_updateSql.constEnd()) {
            QStringList sets;
            for (const QString& name : changed) sets.append(quoteIdentifier(name) + QStringLiteral(" = ?"));
            sql = m_updateSql.insert(signature, QStringLiteral("UPDATE ") + quoteIdentifier(entity.tableName) +
                                                    QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                                                    QStringLiteral(" WHERE ") + quoteIdentifier(entity.primaryKey) +
                                                    QStringLiteral(" = ?"));
        }
        SqlRow data = rowOf(changed, args);
        args.push_back(row.id);
        m_db.rawUpdate(*sql, args);
        m_log.insertChangeData(entity.tableName, row.id, kUpsert, data, changed, m_nowUtc);
        m_written.insert(row.id.toText());
        ++m_result.updated;
        ++m_result.queuedForSync;
        return;
    }
    if (m_options.mode == CsvImportMode::updateOnly) {
        ++m_result.skipped;
        return;
    }
    QStringList missing;
    for (const QString& name : m_requiredMissingCheck)
        if (CsvCellConversion::isEmpty(row.values.value(name))) missing.append(m_labels.value(name));
    if (!missing.isEmpty()) {
        m_result.errors.append(
            m_options.messages->requiredValuesMissing(rowNumber, missing.join(QStringLiteral(", "))));
        ++m_result.skipped;
        return;
    }
    insertRow(row, rowNumber);
}

qint64 CsvImportJob::takeCloudId() {
    // Ids already used in the table (by records of other devices) are passed
    // over; every id tried is used up.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (m_cloudIds.isEmpty()) m_cloudIds = m_options.cloudIds(static_cast<int>(kChunk));
        if (m_cloudIds.isEmpty()) break;
        const qint64 candidate = m_cloudIds.takeFirst();
        if (m_db.rawQuery(m_probe, {candidate}).empty()) return candidate;
    }
    throw StateError(QStringLiteral("Cloud id counter cannot find a free id for ") + m_options.entity.tableName);
}

void CsvImportJob::insertRow(Prepared& row, qint64 rowNumber) {
    Q_UNUSED(rowNumber);
    const EntityMeta& entity = m_options.entity;
    SqlValue id = row.id;
    // A copy only for a cloud id: the row may be imported again row by row.
    std::optional<SqlRow> withCloudId;
    if (id.isNull() && m_options.cloudIds) {
        id = takeCloudId();
        withCloudId = row.values;
        withCloudId->set(entity.primaryKey, id);
    }
    const SqlRow& values = withCloudId ? *withCloudId : row.values;
    const QStringList& names = values.keys();
    // Rows of the shared header (nearly all) skip building the signature.
    const bool shared = values.columns() == m_rowColumns;
    const QString signature = shared && !m_rowInsertSignature.isNull() ? m_rowInsertSignature : names.join(QChar(0));
    if (shared) m_rowInsertSignature = signature;
    auto sql = m_insertSql.constFind(signature);
    if (sql == m_insertSql.constEnd()) {
        QStringList quoted;
        QStringList marks;
        for (const QString& name : names) {
            quoted.append(quoteIdentifier(name));
            marks.append(QStringLiteral("?"));
        }
        QString text = QStringLiteral("INSERT INTO ") + quoteIdentifier(entity.tableName) + QStringLiteral(" (") +
                       quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES(") +
                       marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (!m_hasTriggers) text += QStringLiteral(" RETURNING *");
        sql = m_insertSql.insert(signature, text);
    }
    std::optional<SqlRow> stored;
    if (m_hasTriggers) {
        const qint64 rowId = m_db.rawInsert(*sql, values.values());
        if (id.isNull()) id = rowId;
        SqlRows back = m_db.rawQuery(m_selectOne, {id});
        if (!back.empty()) stored = std::move(back.front());
    } else {
        SqlRows back = m_db.rawQuery(*sql, values.values());
        if (!back.empty()) stored = std::move(back.front());
        if (id.isNull()) {
            id = stored ? stored->value(entity.primaryKey) : SqlValue();
            if (id.isNull())
                id = m_db.rawQuery(QStringLiteral("SELECT last_insert_rowid()")).front().at(0);
        }
    }
    if (!stored) stored = values;
    m_log.insertChangeData(entity.tableName, id, kUpsert, *stored, stored->keys(), m_nowUtc);
    m_written.insert(id.toText());
    ++m_result.inserted;
    ++m_result.queuedForSync;
}
