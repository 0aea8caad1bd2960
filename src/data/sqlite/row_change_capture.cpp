/*
 * Notes the row changes SQLite reports through its pre-update hook and sums them up per record. A
 * Scope puts its capture on the thread's list and sees that the hook is set; onPreUpdate() calls
 * the handle's standing listener, then note() on the captures open on that handle, which files a
 * Change under its table. effects() later replays one table's changes in order. The first change
 * that cannot be read sets m_failure, and nothing more is filed after it. readKeysOf() and
 * readColumnsOf() act on changes noted after them.
 */
#include "data/sqlite/row_change_capture.h"

#include "data/sqlite/sqlite_callback.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <memory>
#include <mutex>

#include <sqlite3.h>

namespace {

SqlValue capturedValue(sqlite3_value* value) {
    // The content is copied because SQLite's values are valid only until the hook returns. A null
    // pointer and an SQL NULL both give a null SqlValue.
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

// A value as SQLite holds it: its type, then its bytes (a number's in
// machine order, a text's as stored in UTF-8).
QByteArray storedForm(sqlite3_value* value) {
    QByteArray out;
    if (!value) return out;
    const int type = sqlite3_value_type(value);
    // The type byte keeps text 'a' and blob x'61' apart, whose content bytes are equal. A NULL
    // gives this one byte, an absent value an empty array.
    out.append(static_cast<char>(type));
    switch (type) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 number = sqlite3_value_int64(value);
        out.append(reinterpret_cast<const char*>(&number), sizeof number);
        break;
    }
    case SQLITE_FLOAT: {
        const double number = sqlite3_value_double(value);
        out.append(reinterpret_cast<const char*>(&number), sizeof number);
        break;
    }
    case SQLITE_TEXT:
        out.append(reinterpret_cast<const char*>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
        break;
    case SQLITE_BLOB:
        out.append(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value));
        break;
    default: break;
    }
    return out;
}

// Whether two values SQLite holds are the same stored value: of the same
// type, and equal byte for byte (a text by its UTF-8 bytes).
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    // Nothing is converted: integer 1 and real 1.0 are different stored values.
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: {
        const double x = sqlite3_value_double(a);
        const double y = sqlite3_value_double(b);
        // Compared by bits, so 0.0 and -0.0 differ here although == calls them equal.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case SQLITE_TEXT: {
        const unsigned char* x = sqlite3_value_text(a);
        const unsigned char* y = sqlite3_value_text(b);
        // The length is asked after sqlite3_value_text(), so that it counts the UTF-8 bytes that
        // call produced.
        const int n = sqlite3_value_bytes(a);
        return n == sqlite3_value_bytes(b) && (n == 0 || std::memcmp(x, y, static_cast<size_t>(n)) == 0);
    }
    default: {
        // SQLite gives a null pointer for an empty blob, which memcmp must not get; hence the test
        // for 0 below.
        const int n = sqlite3_value_bytes(a);
        return n == sqlite3_value_bytes(b) &&
               (n == 0 || std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<size_t>(n)) == 0);
    }
    }
}

// Constant texts, so that note() can record a failure without allocating when memory has run out.
const char* const kKeyUnreadable = "a changed row's record key could not be read";
const char* const kColumnUnreadable = "a changed row's columns could not be read";
const char* const kNoMemory = "no memory was left to note a changed row";

// The captures that are on, with their handles and scopes. A handle is
// used on one thread at a time, and its hook runs on that thread.
struct OpenCapture {
    sqlite3* db;
    RowChangeCapture* capture;
    // Identifies the Scope that made the entry. Its destructor removes by this, so two scopes with
    // the same handle and capture stay apart.
    const void* scope;
};
// Kept per thread, so the hook reads it without a lock. A Scope must therefore end on the thread
// it began on.
thread_local std::vector<OpenCapture> t_captures;

bool capturing(sqlite3* db) {
    return std::ranges::any_of(t_captures, [db](const OpenCapture& open) { return open.db == db; });
}

// The standing listener of a handle. Handles move between threads (a
// worker opens a file, the UI thread uses it), so these are kept for all
// threads; the hook is given the handle's own entry.
struct Standing {
    RowChangeCapture::StandingListener listener;
    void* context;
};
std::mutex g_standingMutex;
std::unordered_map<sqlite3*, std::unique_ptr<Standing>>& standingListeners() {
    static std::unordered_map<sqlite3*, std::unique_ptr<Standing>> listeners;
    return listeners;
}

// The lock covers the lookup only. The pointer returned, which the hook then holds, is good until
// the handle's entry is replaced or erased, so each such change must set the hook again.
Standing* standingOf(sqlite3* db) {
    const std::lock_guard lock(g_standingMutex);
    const auto it = standingListeners().find(db);
    return it == standingListeners().end() ? nullptr : it->second.get();
}

// The one pre-update hook of every handle: the standing listener first
// (`arg`, or null), then the captures open on the handle on this thread.
void onPreUpdate(void* arg, sqlite3* db, int op, const char* database, const char* table, sqlite3_int64 key1,
                 sqlite3_int64 key2) {
    SqliteCallback::run([&] {
        if (arg) {
            // The entry comes as the hook's argument, which spares a lookup under the mutex for
            // every changed row.
            const auto* standing = static_cast<const Standing*>(arg);
            standing->listener(standing->context, op, database, table, key1, key2);
        }
        // With several scopes open on the handle, each entry gets the change.
        for (const OpenCapture& open : t_captures)
            if (open.db == db) open.capture->note(db, op, database, table, key1, key2);
    });
}

// Sets the hook as the handle's listeners need it: on while one listens.
void installHook(sqlite3* db) {
    // SQLite keeps one pre-update hook per handle, so a single function serves both kinds of
    // listener, and setting it again renews its argument.
    Standing* standing = standingOf(db);
    if (standing || capturing(db))
        sqlite3_preupdate_hook(db, &onPreUpdate, standing);
    else
        sqlite3_preupdate_hook(db, nullptr, nullptr);
}

// The name a table is filed under: its own in lower case for the main
// database, else "database.name".
QString tableKeyOf(const char* database, const char* table) {
    // "Notes" is filed as "notes" in main and as "temp.notes" in temp, so tables of the same name
    // stay apart. readKeysOf(), readColumnsOf() and effects() need the second form for a table
    // outside main.
    const QString name = RowChangeCapture::tableKey(QString::fromUtf8(table));
    if (!database || std::strcmp(database, "main") == 0) return name;
    return RowChangeCapture::tableKey(QString::fromUtf8(database)) + QLatin1Char('.') + name;
}

}  // namespace

namespace {

// Real 3.0 gets the same key as integer 3, while 3.5 stays real. The lower bound, -2^63, is itself
// a valid 64-bit integer; the upper bound, 2^63, is not and is left out, since casting it would
// overflow.
RecordKey numberKey(double value) {
    RecordKey key;
    key.kind = RecordKey::Kind::Number;
    // Integral values within the 64-bit range compare as integers do.
    if (std::isfinite(value) && value == std::trunc(value) && value >= -9.2233720368547758e18 &&
        value < 9.2233720368547758e18) {
        key.integral = true;
        key.integer = static_cast<qint64>(value);
    } else {
        key.real = value;
    }
    return key;
}

// A text as a numeric column reads it: a number with optional blanks
// around it, or none.
std::optional<SqlValue> numberInText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 integer = trimmed.toLongLong(&ok);
    if (ok) return SqlValue(integer);
    const double real = trimmed.toDouble(&ok);
    if (ok && std::isfinite(real)) return SqlValue(real);
    return std::nullopt;
}

}  // namespace

// Keys follow the value, not its storage: 1 and 1.0 name one record, but 1 and '1' name two. A
// null leaves the key as constructed.
RecordKey RecordKey::of(const SqlValue& value) {
    RecordKey key;
    switch (value.type()) {
    case SqlValue::Type::Null: break;
    case SqlValue::Type::Integer:
        key.kind = Kind::Number;
        key.integral = true;
        key.integer = *value.asInteger();
        break;
    case SqlValue::Type::Real: key = numberKey(*value.asReal()); break;
    case SqlValue::Type::Text:
        key.kind = Kind::Text;
        key.text = *value.textIf();
        break;
    case SqlValue::Type::Blob:
        key.kind = Kind::Blob;
        key.bytes = *value.asBlob();
        break;
    }
    return key;
}

// Converts a value roughly as a column of this affinity would on storing it, then makes its key.
// With Integer, the text " 42 " becomes the number 42 while "abc" stays text; with Text, the
// number 42 becomes the text "42". Nulls and blobs pass unconverted.
RecordKey RecordKey::as(const SqlValue& value, Affinity affinity) {
    switch (affinity) {
    case Affinity::Integer:
    case Affinity::Real:
    case Affinity::Numeric:
        if (value.isText()) {
            if (const std::optional<SqlValue> number = numberInText(*value.textIf())) return of(*number);
        }
        return of(value);
    case Affinity::Text:
        if (value.isInteger() || value.isReal()) return of(SqlValue(value.toText()));
        return of(value);
    case Affinity::None: break;
    }
    return of(value);
}

RecordKey::Affinity RecordKey::affinityOf(const QString& declaredType) {
    const QString type = declaredType.toUpper();
    // The tests follow the order of SQLite's affinity rules, and the first match wins: "FLOATING
    // POINT" is Integer because POINT contains INT.
    if (type.contains(QLatin1String("INT"))) return Affinity::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    if (type.isEmpty() || type.contains(QLatin1String("BLOB"))) return Affinity::None;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    // A plain ANY converts nothing in a STRICT table; taken so everywhere, a
    // key named otherwise than stored is refused rather than mistaken.
    if (type.trimmed() == QLatin1String("ANY")) return Affinity::None;
    // Any other declared type, such as DECIMAL(10,2) or DATE, ends here.
    return Affinity::Numeric;
}

// Hashes the field the key's kind fills. 3 and 3.0 are both integral keys and so hash alike, as
// one record must.
size_t qHash(const RecordKey& key, size_t seed) {
    switch (key.kind) {
    case RecordKey::Kind::Null: return seed;
    case RecordKey::Kind::Number:
        return key.integral ? ::qHash(key.integer, seed) : ::qHash(key.real, seed ^ 0x9e37);
    case RecordKey::Kind::Text: return ::qHash(key.text, seed ^ 0x7f4a);
    case RecordKey::Kind::Blob: return ::qHash(key.bytes, seed ^ 0x3c6e);
    }
    return seed;
}

// Only ASCII letters are lowered, as SQLite matches names. QString::toLower() would also fold
// letters such as Ä and merge tables that SQLite keeps apart.
QString RowChangeCapture::tableKey(const QString& tableName) {
    QString key = tableName;
    for (QChar& c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return key;
}

RowChangeCapture::Scope::Scope(sqlite3* db, RowChangeCapture& capture)
    : m_db(db), m_capture(capture), m_changesAtStart(sqlite3_total_changes64(db)) {
    // Asked before the push, since this scope's own entry would make the answer true.
    const bool first = !capturing(m_db);
    t_captures.push_back({m_db, &m_capture, this});
    // Comes after the push, because installHook() sets the hook only if it finds a listener. Later
    // scopes on the handle are found through the list and need no new hook.
    if (first) installHook(m_db);
}

RowChangeCapture::Scope::~Scope() {
    // Ended already when its handle was closed.
    if (std::erase_if(t_captures, [this](const OpenCapture& open) { return open.scope == this; }) == 0) return;
    // Adds the rows SQLite itself counted during the scope, apart from m_noted, which counts hook
    // calls. The return above keeps m_db from being used once endAllOn() has removed the entry.
    m_capture.m_counted += sqlite3_total_changes64(m_db) - m_changesAtStart;
    // The last scope to end takes the hook off, unless a standing listener still needs it.
    if (!capturing(m_db)) installHook(m_db);
}

// Must run while the handle is still open, and on the thread that holds its scopes, as t_captures
// shows only that thread's entries. A Scope that outlives this call finds its entry gone and adds
// nothing to m_counted.
void RowChangeCapture::Scope::endAllOn(sqlite3* db) {
    if (!db) return;
    std::erase_if(t_captures, [db](const OpenCapture& open) { return open.db == db; });
    {
        // A later handle may get the same address.
        const std::lock_guard lock(g_standingMutex);
        standingListeners().erase(db);
    }
    sqlite3_preupdate_hook(db, nullptr, nullptr);
}

void RowChangeCapture::setStandingListener(sqlite3* db, StandingListener listener, void* context) {
    if (!db) return;
    {
        const std::lock_guard lock(g_standingMutex);
        if (listener)
            standingListeners()[db] = std::make_unique<Standing>(Standing{listener, context});
        else
            standingListeners().erase(db);
    }
    // Runs after the lock is released, because standingOf() takes the same non-recursive mutex. It
    // also replaces the hook's old argument, whose entry may just have been freed.
    installHook(db);
}

void RowChangeCapture::readKeysOf(const QString& table, int column) {
    m_keyColumns[tableKey(table)] = column;
    // The cached table is dropped, since it may hold the key column chosen before this call.
    m_lastName.clear();
    m_last = nullptr;
}

// The place of a name in `columns` is the number of the table column it stands for; a null string
// leaves that column unread.
void RowChangeCapture::readColumnsOf(const QString& table, QStringList columns) {
    m_columns[tableKey(table)] = std::move(columns);
    m_lastName.clear();
    m_last = nullptr;
}

void RowChangeCapture::note(sqlite3* db, int op, const char* database, const char* table, long long key1,
                            long long key2) noexcept {
    // Counted even after a failure, so it stays the number of changes reported.
    ++m_noted;
    // Once a change could not be told, the write is refused: the rest need
    // not be noted.
    if (m_failure) return;
    // An exception leaving a noexcept method would end the process, so it is turned into a
    // recorded failure.
    try {
        noteChange(db, op, database, table, key1, key2);
    } catch (...) {
        m_failure = kNoMemory;
    }
}

void RowChangeCapture::noteChange(sqlite3* db, int op, const char* database, const char* table, long long key1,
                                  long long key2) {
    if (!database) database = "main";
    // Changes to one table tend to come in a run, so what was looked up is kept until the table or
    // database differs.
    if (!m_last || m_lastName != table || m_lastDatabase != database) {
        // Cleared first: a failure below leaves no half-made cache.
        m_last = nullptr;
        const QString key = tableKeyOf(database, table);
        // m_last keeps this address between calls, so m_tables must be a map whose values stay in
        // place as it grows.
        std::vector<Change>& changes = m_tables[key];
        const auto column = m_keyColumns.find(key);
        // A table without a key column of its own uses the one set for all others.
        m_lastKeyColumn = column == m_keyColumns.end() ? m_otherKeyColumn : column->second;
        const auto columns = m_columns.find(key);
        m_lastColumns = columns == m_columns.end() ? nullptr : &columns->second;
        m_lastDatabase = database;
        m_lastName = table;
        // Set last, so a non-null m_last means that the other cached fields belong to the same
        // table.
        m_last = &changes;
    }
    Change change{Op::Update, {}, {}, {}};
    switch (op) {
    case SQLITE_INSERT: change.op = Op::Insert; break;
    case SQLITE_DELETE: change.op = Op::Delete; break;
    default: break;
    }
    // With kRowid the keys are the hook's own arguments: key1 has meaning only for a row that
    // existed, key2 only for one that will. A number from 0 up reads that column instead, and any
    // other value notes the change without keys.
    if (m_lastKeyColumn == kRowid) {
        if (change.op != Op::Insert) change.oldKey = SqlValue(static_cast<qint64>(key1));
        if (change.op != Op::Delete) change.newKey = SqlValue(static_cast<qint64>(key2));
    } else if (m_lastKeyColumn >= 0) {
        // A key that cannot be read, or that is null, names no record: the
        // change cannot be told apart from one to any record.
        sqlite3_value* value = nullptr;
        // An insert has no old values and a delete no new ones; SQLite answers a request for them
        // with an error.
        if (change.op != Op::Insert) {
            if (sqlite3_preupdate_old(db, m_lastKeyColumn, &value) != SQLITE_OK || !value) {
                m_failure = kKeyUnreadable;
                return;
            }
            change.oldKey = capturedValue(value);
        }
        if (change.op != Op::Delete) {
            if (sqlite3_preupdate_new(db, m_lastKeyColumn, &value) != SQLITE_OK || !value) {
                m_failure = kKeyUnreadable;
                return;
            }
            change.newKey = capturedValue(value);
        }
        if ((change.op != Op::Insert && change.oldKey.isNull()) || (change.op != Op::Delete && change.newKey.isNull())) {
            m_failure = kKeyUnreadable;
            return;
        }
    }
    if (m_lastColumns) readColumns(db, change);
    // readColumns() may have failed halfway, and a partly read change must not be filed.
    if (!m_failure) m_last->push_back(std::move(change));
}

void RowChangeCapture::readColumns(sqlite3* db, Change& change) {
    const QStringList& columns = *m_lastColumns;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        if (columns.at(i).isNull()) continue;
        // Both start as null and stay so for the side the operation lacks, so further down they
        // tell which sides exist.
        sqlite3_value* oldValue = nullptr;
        sqlite3_value* newValue = nullptr;
        if ((change.op != Op::Insert && (sqlite3_preupdate_old(db, i, &oldValue) != SQLITE_OK || !oldValue)) ||
            (change.op != Op::Delete && (sqlite3_preupdate_new(db, i, &newValue) != SQLITE_OK || !newValue))) {
            m_failure = kColumnUnreadable;
            return;
        }
        // A column that an update leaves as it was is not noted. Inserts and deletes have one side
        // only and so keep every column asked for.
        if (oldValue && newValue && sameValue(oldValue, newValue)) continue;
        // Each side is kept twice: as a SqlValue to report and in stored form for effects() to
        // compare.
        change.columns.push_back({i, oldValue != nullptr, newValue != nullptr,
                                  oldValue ? capturedValue(oldValue) : SqlValue(),
                                  newValue ? capturedValue(newValue) : SqlValue(), storedForm(oldValue),
                                  storedForm(newValue)});
    }
}

// Replays the table's changes in order, with one entry per record at its first appearance. That
// first change decides existedBefore, the last one existsAfter. A record inserted and then deleted
// has neither and is dropped; one deleted and inserted again has both and is judged by its
// columns.
std::vector<RowChangeCapture::RecordEffect> RowChangeCapture::effects(const QString& table) const {
    std::vector<RecordEffect> out;
    const auto it = m_tables.find(tableKey(table));
    if (it == m_tables.end()) return out;
    // Per record, each column touched: its value before the first change
    // that touched it and after the last.
    std::vector<std::vector<ColumnChange>> columns;
    QHash<RecordKey, size_t> index;
    index.reserve(static_cast<qsizetype>(it->second.size()));
    // Finds or makes a record's entry. `existedBefore` counts only on first sight: a record first
    // met as an old key was there before, one first met as a new key was not.
    const auto effectOf = [&](const SqlValue& value, const RecordKey& key, bool existedBefore) -> size_t {
        const auto found = index.constFind(key);
        if (found != index.constEnd()) return *found;
        index.insert(key, out.size());
        out.push_back({value, existedBefore, existedBefore, {}, {}});
        columns.emplace_back();
        // A position stays right when `out` grows, where a reference would not.
        return out.size() - 1;
    };
    // Merges a change into what is known of the record's columns. Changes 1 to 2 and then 2 to 5
    // leave 1 to 5; 1 to 2 and back to 1 leave equal sides, which the last loop passes over.
    const auto touch = [&](size_t record, const Change& change) {
        std::vector<ColumnChange>& seen = columns[record];
        for (const ColumnChange& column : change.columns) {
            const auto at = std::ranges::find(seen, column.column, &ColumnChange::column);
            if (at == seen.end()) {
                seen.push_back(column);
                continue;
            }
            if (!at->hasOld && column.hasOld) {
                at->hasOld = true;
                at->oldValue = column.oldValue;
                at->oldStored = column.oldStored;
            }
            at->hasNew = column.hasNew;
            at->newValue = column.newValue;
            at->newStored = column.newStored;
        }
    };
    for (const Change& change : it->second) {
        const RecordKey oldKey = change.oldKey.isNull() ? RecordKey() : RecordKey::of(change.oldKey);
        const RecordKey newKey = change.newKey.isNull() ? RecordKey() : RecordKey::of(change.newKey);
        // An update that moves a key from 5 to 7 ends record 5 and starts record 7, and its
        // columns are touched for neither. Going from 1 to 1.0 is no move, as both give the same
        // RecordKey.
        const bool sameKey = change.op == Op::Update && oldKey == newKey;
        if (change.op != Op::Insert && !change.oldKey.isNull()) {
            const size_t record = effectOf(change.oldKey, oldKey, true);
            out[record].existsAfter = sameKey;
            if (change.op == Op::Delete || sameKey) touch(record, change);
        }
        if (change.op != Op::Delete && !change.newKey.isNull()) {
            // For an update that keeps its key this finds the entry made just above, so
            // existedBefore stays true.
            const size_t record = effectOf(change.newKey, newKey, false);
            out[record].existsAfter = true;
            if (change.op == Op::Insert) touch(record, change);
        }
    }
    const auto names = m_columns.find(tableKey(table));
    for (size_t i = 0; i < out.size(); ++i) {
        RecordEffect& effect = out[i];
        // Changed columns are listed only for records present both before and after; for the
        // others the two flags tell what happened.
        if (names == m_columns.end() || !effect.existedBefore || !effect.existsAfter) continue;
        // touch() adds columns as they are first met; sorting lists them in table order whatever
        // the order of the writes.
        std::ranges::sort(columns[i], {}, &ColumnChange::column);
        for (const ColumnChange& column : columns[i]) {
            // The stored forms are compared, so 1 replaced by 1.0 counts as a change.
            if (!column.hasNew || (column.hasOld && column.oldStored == column.newStored)) continue;
            // The column number is a position in the list given to readColumnsOf(), so that list
            // must still match the one in force when the changes were noted.
            effect.changedColumns.append(names->second.at(column.column));
            effect.changedValues.push_back(column.newValue);
        }
    }
    // Erasing shifts positions, so it waits until `columns` is no longer read by them.
    std::erase_if(out, [](const RecordEffect& e) { return !e.existedBefore && !e.existsAfter; });
    return out;
}
