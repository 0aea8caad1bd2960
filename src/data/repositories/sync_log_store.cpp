#include "data/repositories/sync_log_store.h"

#include "core/utils/date_helpers.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/table_roles.h"
#include "domain/meta/meta_json.h"

#include <QRandomGenerator>

#include <charconv>
#include <limits>

namespace {

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_log (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  table_name TEXT NOT NULL,\n"
    "  record_id TEXT NOT NULL,\n"
    "  op TEXT NOT NULL,\n"
    "  data_json TEXT,\n"
    "  changed_fields_json TEXT,\n"
    "  ts TEXT NOT NULL,\n"
    "  sent INTEGER NOT NULL DEFAULT 0\n"
    ");\n");
const QString kCreateAppMeta = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS app_meta (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT\n"
    ");\n");
// Unsent entries by table and record: serves marking the always-local tables
// sent and asking whether one record has an unsent entry. It replaces the
// former (table_name, sent) index, which open databases lose, so appends
// keep paying for one partial index only. `sent` is the same in every entry
// of it and costs a byte; as the second column it lets the planner count
// both terms of "sent = 0 AND table_name IN (...)" and pick this index over
// (sent, id) without statistics.
const QString kCreateUnsentRecordIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_sync_log_unsent_record ON sync_log(table_name, sent, record_id) "
    "WHERE sent = 0;");
const QString kDropFormerUnsentIndex = QStringLiteral("DROP INDEX IF EXISTS idx_sync_log_unsent_table;");
// The column of sync_log of that name, as PRAGMA table_info lists them.
const TableColumn* columnInfo(const TableSchema& schema, const QString& name) {
    for (const TableColumn& column : schema.columns()) {
        if (column.visibility == TableColumn::Visibility::Ordinary && column.name == name) return &column;
    }
    return nullptr;
}

// Writes one byte of UTF-8 as JSON string content at `p`: at most six bytes.
char* writeEscaped(char* p, char c) {
    static const char* const kHex = "0123456789abcdef";
    const auto u = static_cast<unsigned char>(c);
    char escape = 0;
    switch (c) {
    case '"': escape = '"'; break;
    case '\\': escape = '\\'; break;
    case '\b': escape = 'b'; break;
    case '\f': escape = 'f'; break;
    case '\n': escape = 'n'; break;
    case '\r': escape = 'r'; break;
    case '\t': escape = 't'; break;
    default:
        if (u >= 0x20) {
            *p++ = c;
            return p;
        }
        *p++ = '\\';
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[u >> 4];
        *p++ = kHex[u & 0xF];
        return p;
    }
    *p++ = '\\';
    *p++ = escape;
    return p;
}

// Bytes enough for a string of `size` UTF-16 units and for any value, so
// that a whole text is written into one allocation.
qsizetype jsonStringBound(qsizetype size) { return 6 * size + 2; }
qsizetype jsonValueBound(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Text: return jsonStringBound(value.asText()->size());
    case SqlValue::Type::Blob: return (value.asBlob()->size() + 2) / 3 * 4 + 2;
    default: return 32;
    }
}

// Appends a JSON string literal. Written by hand because every logged
// write encodes its data; escapes exactly what JSON requires, as nlohmann's
// compact dump does. An ASCII run needs no UTF-8 conversion; the rest of the
// text from the first other character on is converted once. Room for the
// worst case (six bytes a UTF-16 unit, "\u00XX") is made before writing.
void appendJsonString(QByteArray& out, QStringView text) {
    const qsizetype at = out.size();
    out.resize(at + jsonStringBound(text.size()));
    char* p = out.data() + at;
    *p++ = '"';
    const char16_t* utf16 = text.utf16();
    qsizetype i = 0;
    for (; i < text.size() && utf16[i] < 0x80; ++i) p = writeEscaped(p, static_cast<char>(utf16[i]));
    if (i < text.size()) {
        // Still at most six bytes a unit: a character outside ASCII takes
        // three UTF-8 bytes at most, a surrogate pair four.
        const QByteArray rest = text.sliced(i).toUtf8();
        for (char c : rest) p = writeEscaped(p, c);
    }
    *p++ = '"';
    out.resize(p - out.data());
}

// The names trimmed, without blanks and repeats, in order. Names written by
// the repository are clean already and come back as they are.
QStringList cleanNames(const QStringList& raw) {
    const auto isClean = [&](qsizetype i) {
        const QString& name = raw.at(i);
        return !name.isEmpty() && !name.front().isSpace() && !name.back().isSpace() && raw.indexOf(name) == i;
    };
    qsizetype i = 0;
    while (i < raw.size() && isClean(i)) ++i;
    if (i == raw.size()) return raw;
    QStringList names = raw.first(i);
    for (; i < raw.size(); ++i) {
        const QString name = raw.at(i).trimmed();
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    return names;
}

void appendJsonValue(QByteArray& out, const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null: out += "null"; return;
    case SqlValue::Type::Integer: {
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, *value.asInteger()).ptr;
        out.append(digits, end - digits);
        return;
    }
    case SqlValue::Type::Real:
        // The shortest text that reads back as the same double; null for
        // values JSON cannot hold (infinities, NaN).
        out += MetaJson::Json(*value.asReal()).dump();
        return;
    case SqlValue::Type::Text: appendJsonString(out, *value.asText()); return;
    case SqlValue::Type::Blob:
        out += '"';
        out += value.asBlob()->toBase64();
        out += '"';
        return;
    }
}

}  // namespace

const QStringList& SyncLogStore::alwaysLocalTables() { return TableRoles::tables(TableRoles::AlwaysLocal); }

SyncLogStore::SyncLogStore(DbExecutor& executor) : m_executor(executor) {}

void SyncLogStore::ensureSchema(bool markAlwaysLocalSent) {
    if (!m_schemaReady) {
        m_executor.rawUpdate(kCreateTable);
        m_executor.rawUpdate(kCreateAppMeta);
        addChangedFieldsColumnIfMissing();
        addChangeUidColumnIfMissing();
        m_executor.rawUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_log_sent_id ON sync_log(sent, id);"));
        m_executor.rawUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_log_sent_ts ON sync_log(sent, ts);"));
        // Lets marking the always-local entries and the lookup of one
        // record reach them directly instead of walking every unsent entry;
        // it holds unsent entries only.
        m_executor.rawUpdate(kCreateUnsentRecordIndex);
        m_executor.rawUpdate(kDropFormerUnsentIndex);
        m_needsManualSeq = detectManualSeq();
        m_schemaReady = true;
    }
    if (markAlwaysLocalSent) markAlwaysLocalRowsSent();
}

void SyncLogStore::addChangedFieldsColumnIfMissing() {
    try {
        if (!columnInfo(*m_executor.schemaOf(QStringLiteral("sync_log")), QStringLiteral("changed_fields_json")))
            m_executor.rawUpdate(QStringLiteral("ALTER TABLE sync_log ADD COLUMN changed_fields_json TEXT;"));
    } catch (const std::exception&) {
        // An older table that cannot take the column still logs without it.
    }
}

void SyncLogStore::addChangeUidColumnIfMissing() {
    try {
        if (!columnInfo(*m_executor.schemaOf(QStringLiteral("sync_log")), QStringLiteral("change_uid")))
            m_executor.rawUpdate(QStringLiteral("ALTER TABLE sync_log ADD COLUMN change_uid INTEGER;"));
        m_hasChangeUid = true;
    } catch (const std::exception&) {
        // A table that cannot take the column has no entry a pass may send:
        // pendingRows reads none of its entries as sendable.
        m_hasChangeUid = false;
        return;
    }
    // Entries written before the column existed get their identity now,
    // before any of them goes out; sent ones never go out again.
    m_executor.rawUpdate(QStringLiteral("UPDATE sync_log SET change_uid = (random() & 9223372036854775807) "
                                        "WHERE sent = 0 AND change_uid IS NULL;"));
}

qint64 SyncLogStore::newChangeUid() {
    // 63 random bits: unique for every practical purpose across every file,
    // copy, backup and download of a database on every installation.
    return qint64(QRandomGenerator::global()->generate64() & quint64(std::numeric_limits<qint64>::max()));
}

bool SyncLogStore::detectManualSeq() {
    try {
        const std::shared_ptr<const TableSchema> schema = m_executor.schemaOf(QStringLiteral("sync_log"));
        const TableColumn* seq = columnInfo(*schema, QStringLiteral("seq"));
        if (!seq) return false;
        const SqlValue& def = seq->defaultValue;
        return seq->notNull && (def.isNull() || def.toText().trimmed().isEmpty());
    } catch (const std::exception&) {
        return false;
    }
}

qint64 SyncLogStore::takeNextSeq() {
    if (!m_nextSeq) {
        std::optional<qint64> stored;
        if (const auto text = getAppMeta(QString::fromLatin1(kNextSeqKey))) {
            bool ok = false;
            const qint64 n = text->toLongLong(&ok);
            if (ok && n >= 1) stored = n;
        }
        if (!stored) {
            const SqlRows rows =
                m_executor.rawQuery(QStringLiteral("SELECT COALESCE(MAX(seq), 0) + 1 AS next_seq FROM sync_log"));
            stored = rows.empty() ? 1 : rows.front().value(QStringLiteral("next_seq")).toInteger().value_or(1);
        }
        m_nextSeq = stored;
    }
    const qint64 seq = *m_nextSeq;
    m_nextSeq = seq + 1;
    setAppMeta(QString::fromLatin1(kNextSeqKey), QString::number(seq + 1));
    return seq;
}

void SyncLogStore::insertChange(const QString& tableName, const SqlValue& recordId, const QString& op,
                                const std::optional<QString>& dataJson, const QString& ts,
                                const std::optional<QString>& changedFieldsJson) {
    ensureSchema(false);
    SqlArgs args{tableName, recordId.toText(), op, SqlValue(dataJson), SqlValue(changedFieldsJson), ts};
    // Each entry carries an identity of its own from the moment it is
    // written: the row id belongs to the file and repeats in a download, a
    // restored backup or a copy of it, this one never does.
    const QString uidColumn = m_hasChangeUid ? QStringLiteral(", change_uid") : QString();
    const QString uidValue = m_hasChangeUid ? QStringLiteral(", ?") : QString();
    if (m_hasChangeUid) args.push_back(SqlValue(newChangeUid()));
    if (!m_needsManualSeq) {
        m_executor.rawInsert(
            QStringLiteral("INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts") +
                uidColumn + QStringLiteral(", sent) VALUES(?, ?, ?, ?, ?, ?") + uidValue + QStringLiteral(", 0)"),
            args);
        return;
    }
    args.insert(args.begin(), SqlValue(takeNextSeq()));
    m_executor.rawInsert(
        QStringLiteral("INSERT INTO sync_log(seq, table_name, record_id, op, data_json, changed_fields_json, ts") +
            uidColumn + QStringLiteral(", sent) VALUES(?, ?, ?, ?, ?, ?, ?") + uidValue + QStringLiteral(", 0)"),
        args);
}

void SyncLogStore::insertChangeData(const QString& tableName, const SqlValue& recordId, const QString& op,
                                    const std::optional<SqlRow>& data, const std::optional<QStringList>& changedFields,
                                    const QString& ts) {
    std::optional<QString> changedJson;
    if (changedFields) {
        // A run of writes names the same columns each time: encoded once.
        if (!m_lastChangedFields || m_lastChangedFields->names != *changedFields)
            m_lastChangedFields = EncodedNames{*changedFields, encodeChangedFields(*changedFields)};
        changedJson = m_lastChangedFields->json;
    }
    std::optional<QString> dataJson;
    if (data) dataJson = encodeData(*data);
    insertChange(tableName, recordId, op, dataJson, ts, changedJson);
}

QString SyncLogStore::encodeData(const SqlRow& data) {
    qsizetype bound = 2;
    for (int i = 0; i < data.size(); ++i)
        bound += jsonStringBound(data.keys().at(i).size()) + jsonValueBound(data.at(i)) + 2;
    QByteArray out;
    out.reserve(bound);
    out += '{';
    for (int i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, data.keys().at(i));
        out += ':';
        appendJsonValue(out, data.at(i));
    }
    out += '}';
    return QString::fromUtf8(out);
}

std::optional<QString> SyncLogStore::encodeChangedFields(const QStringList& names) {
    const QStringList clean = cleanNames(names);
    if (clean.isEmpty()) return std::nullopt;
    return encodeNames(clean);
}

QString SyncLogStore::encodeNames(const QStringList& names) {
    qsizetype bound = 2;
    for (const QString& name : names) bound += jsonStringBound(name.size()) + 1;
    QByteArray out;
    out.reserve(bound);
    out += '[';
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, names.at(i));
    }
    out += ']';
    return QString::fromUtf8(out);
}

SqlRows SyncLogStore::pendingRows() {
    ensureSchema();
    return m_executor.rawQuery(
        QStringLiteral("SELECT id, table_name, record_id, op, data_json, changed_fields_json, ts, ") +
        (m_hasChangeUid ? QStringLiteral("change_uid") : QStringLiteral("NULL AS change_uid")) +
        QStringLiteral(" FROM sync_log WHERE sent = 0 ORDER BY id ASC"));
}

bool SyncLogStore::hasUnsentChange(const QString& tableName, const SqlValue& recordId) {
    // Always-local entries count as sent; pendingRows marks them so first.
    if (TableRoles::is(tableName, TableRoles::AlwaysLocal)) return false;
    ensureSchema(false);
    return !m_executor
                .rawQuery(QStringLiteral("SELECT 1 FROM sync_log WHERE sent = 0 AND table_name = ? AND record_id = ? "
                                         "LIMIT 1"),
                          {tableName, recordId.toText()})
                .empty();
}

bool SyncLogStore::hasUnsentEntries() {
    ensureSchema(false);
    const QStringList& local = alwaysLocalTables();
    SqlArgs args(local.cbegin(), local.cend());
    return !m_executor
                .rawQuery(QStringLiteral("SELECT 1 FROM sync_log WHERE sent = 0 AND (table_name IS NULL OR table_name "
                                         "NOT IN (") +
                              sqlInPlaceholders(local.size()) + QStringLiteral(")) LIMIT 1"),
                          args)
                .empty();
}

qint64 SyncLogStore::unsentRecordCount() {
    ensureSchema(false);
    const QStringList& local = alwaysLocalTables();
    SqlArgs args(local.cbegin(), local.cend());
    const SqlRows rows = m_executor.rawQuery(
        QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT table_name, record_id FROM sync_log WHERE sent = 0 AND "
                       "(table_name IS NULL OR table_name NOT IN (") +
            sqlInPlaceholders(local.size()) + QStringLiteral(")))"),
        args);
    return rows.empty() || rows.front().size() == 0 ? 0 : rows.front().at(0).toInteger().value_or(0);
}

void SyncLogStore::markSent(const QList<qint64>& ids) {
    if (ids.isEmpty()) return;
    const auto markChunk = [this](QList<qint64>::const_iterator begin, qsizetype count) {
        SqlArgs args(begin, begin + count);
        m_executor.rawUpdate(
            QStringLiteral("UPDATE sync_log SET sent = 1 WHERE id IN (") + sqlInPlaceholders(count) + QLatin1Char(')'),
            args);
    };
    if (ids.size() <= kMaxIdsPerStatement) {
        markChunk(ids.cbegin(), ids.size());
        return;
    }
    withTransaction(m_executor, [&] {
        for (qsizetype i = 0; i < ids.size(); i += kMaxIdsPerStatement)
            markChunk(ids.cbegin() + i, std::min<qsizetype>(kMaxIdsPerStatement, ids.size() - i));
    });
}

void SyncLogStore::markAlwaysLocalRowsSent() {
    const QStringList& tables = alwaysLocalTables();
    m_executor.rawUpdate(QStringLiteral("UPDATE sync_log SET sent = 1 WHERE sent = 0 AND table_name IN (") +
                             sqlInPlaceholders(tables.size()) + QLatin1Char(')'),
                         SqlArgs(tables.cbegin(), tables.cend()));
}

qint64 SyncLogStore::pruneSentOlderThan() {
    ensureSchema(false);
    const qint64 cutoffMicros = DateTimeValue::nowUtc().microsecondsSinceEpoch() - kRetentionSeconds * 1'000'000;
    const auto cutoff = DateTimeValue::fromMicrosecondsSinceEpoch(cutoffMicros, true);
    return m_executor.rawDelete(QStringLiteral("DELETE FROM sync_log WHERE sent = 1 AND ts < ?"),
                                {formatIsoTimestamp(cutoff.value_or(DateTimeValue()))});
}

qint64 SyncLogStore::pruneSentOlderThanIfDue() {
    ensureSchema(false);
    const DateTimeValue now = DateTimeValue::nowUtc();
    if (const auto stored = getAppMeta(QString::fromLatin1(kPrunedAtKey))) {
        if (const auto last = parseDateFlexible(*stored)) {
            constexpr qint64 kDayMicros = 24LL * 3600 * 1'000'000;
            if (now.microsecondsSinceEpoch() - last->microsecondsSinceEpoch() < kDayMicros) return 0;
        }
    }
    const qint64 deleted = pruneSentOlderThan();
    setAppMeta(QString::fromLatin1(kPrunedAtKey), formatIsoTimestamp(now));
    return deleted;
}

std::optional<QString> SyncLogStore::getAppMeta(const QString& key) {
    const SqlRows rows = m_executor.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ? LIMIT 1"), {key});
    if (rows.empty()) return std::nullopt;
    const SqlValue& value = rows.front().value(QStringLiteral("value"));
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

void SyncLogStore::setAppMeta(const QString& key, const QString& value) {
    m_executor.rawUpdate(QStringLiteral("INSERT INTO app_meta(key, value)\nVALUES(?, ?)\nON CONFLICT(key) DO UPDATE "
                                        "SET value = excluded.value\n"),
                         {key, value});
}
