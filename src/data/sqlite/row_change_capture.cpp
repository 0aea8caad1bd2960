#include "data/sqlite/row_change_capture.h"

#include "data/sqlite/sqlite_preupdate_api.h"

#include <QHash>

#include <algorithm>

namespace {

SqlValue capturedValue(sqlite3_value* value) {
    if (!value) return {};
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return SqlValue(static_cast<qint64>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_value_double(value));
    case SQLITE_TEXT:
        return SqlValue(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                          sqlite3_value_bytes(value)));
    case SQLITE_BLOB:
        return SqlValue(QByteArray(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value)));
    default: return {};
    }
}

SqlValue capturedOld(sqlite3* db, int column) {
    sqlite3_value* value = nullptr;
    return sqlite3_preupdate_old(db, column, &value) == SQLITE_OK ? capturedValue(value) : SqlValue();
}

SqlValue capturedNew(sqlite3* db, int column) {
    sqlite3_value* value = nullptr;
    return sqlite3_preupdate_new(db, column, &value) == SQLITE_OK ? capturedValue(value) : SqlValue();
}

// The captures that are on, with their handles and scopes. A handle is
// used on one thread at a time, and its hook runs on that thread.
struct OpenCapture {
    sqlite3* db;
    RowChangeCapture* capture;
    const void* scope;
};
thread_local std::vector<OpenCapture> t_captures;

bool capturing(sqlite3* db) {
    return std::ranges::any_of(t_captures, [db](const OpenCapture& open) { return open.db == db; });
}

void onPreUpdate(void*, sqlite3* db, int op, const char*, const char* table, sqlite3_int64 key1, sqlite3_int64 key2) {
    for (const OpenCapture& open : t_captures)
        if (open.db == db) open.capture->note(db, op, table, key1, key2);
}

}  // namespace

RecordKey RecordKey::of(const SqlValue& value) {
    if (const std::optional<qint64> number = value.asInteger()) return {true, *number, {}};
    QString text = value.toText();
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (ok && QString::number(number) == text) return {true, number, {}};
    return {false, 0, std::move(text)};
}

size_t qHash(const RecordKey& key, size_t seed) {
    return key.integer ? ::qHash(key.number, seed) : ::qHash(key.text, seed);
}

RowChangeCapture::Scope::Scope(sqlite3* db, RowChangeCapture& capture)
    : m_db(db), m_capture(capture), m_changesAtStart(sqlite3_total_changes64(db)) {
    if (!capturing(m_db)) sqlite3_preupdate_hook(m_db, &onPreUpdate, nullptr);
    t_captures.push_back({m_db, &m_capture, this});
}

RowChangeCapture::Scope::~Scope() {
    // Ended already when its handle was closed.
    if (std::erase_if(t_captures, [this](const OpenCapture& open) { return open.scope == this; }) == 0) return;
    m_capture.m_counted += sqlite3_total_changes64(m_db) - m_changesAtStart;
    if (!capturing(m_db)) sqlite3_preupdate_hook(m_db, nullptr, nullptr);
}

void RowChangeCapture::Scope::endAllOn(sqlite3* db) {
    if (!db || !capturing(db)) return;
    std::erase_if(t_captures, [db](const OpenCapture& open) { return open.db == db; });
    sqlite3_preupdate_hook(db, nullptr, nullptr);
}

void RowChangeCapture::readKeysOf(const QString& table, int column) {
    m_keyColumns[tableKey(table)] = column;
    m_lastName = nullptr;
}

void RowChangeCapture::note(sqlite3* db, int op, const char* table, long long key1, long long key2) {
    ++m_noted;
    if (table != m_lastName) {
        const QString key = tableKey(QString::fromUtf8(table));
        m_last = &m_tables[key];
        const auto column = m_keyColumns.find(key);
        m_lastKeyColumn = column == m_keyColumns.end() ? m_otherKeyColumn : column->second;
        m_lastName = table;
    }
    Change change{Op::Update, {}, {}};
    switch (op) {
    case SQLITE_INSERT: change.op = Op::Insert; break;
    case SQLITE_DELETE: change.op = Op::Delete; break;
    default: break;
    }
    if (m_lastKeyColumn == kRowid) {
        if (change.op != Op::Insert) change.oldKey = SqlValue(static_cast<qint64>(key1));
        if (change.op != Op::Delete) change.newKey = SqlValue(static_cast<qint64>(key2));
    } else if (m_lastKeyColumn >= 0) {
        if (change.op != Op::Insert) change.oldKey = capturedOld(db, m_lastKeyColumn);
        if (change.op != Op::Delete) change.newKey = capturedNew(db, m_lastKeyColumn);
    }
    m_last->push_back(std::move(change));
}

std::vector<RowChangeCapture::RecordEffect> RowChangeCapture::effects(const QString& table) const {
    std::vector<RecordEffect> out;
    const auto it = m_tables.find(tableKey(table));
    if (it == m_tables.end()) return out;
    QHash<RecordKey, size_t> index;
    index.reserve(static_cast<qsizetype>(it->second.size()));
    const auto effectOf = [&](const SqlValue& value, const RecordKey& key, bool existedBefore) -> RecordEffect& {
        const auto found = index.constFind(key);
        if (found != index.constEnd()) return out[*found];
        index.insert(key, out.size());
        out.push_back({value, existedBefore, existedBefore});
        return out.back();
    };
    for (const Change& change : it->second) {
        const RecordKey oldKey = change.oldKey.isNull() ? RecordKey() : RecordKey::of(change.oldKey);
        const RecordKey newKey = change.newKey.isNull() ? RecordKey() : RecordKey::of(change.newKey);
        const bool sameKey = change.op == Op::Update && oldKey == newKey;
        if (change.op != Op::Insert && !change.oldKey.isNull())
            effectOf(change.oldKey, oldKey, true).existsAfter = sameKey;
        if (change.op != Op::Delete && !change.newKey.isNull())
            effectOf(change.newKey, newKey, false).existsAfter = true;
    }
    std::erase_if(out, [](const RecordEffect& e) { return !e.existedBefore && !e.existsAfter; });
    return out;
}
