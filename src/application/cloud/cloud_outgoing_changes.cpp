/*
 * Turns the unsent rows of the change log into one change per record, and later tells which local
 * edits were not sent and which incoming changes are echoes of sent ones. load merges the rows in
 * the order the store gives them, cleans their values with sanitizeInPlace, and at the end lets
 * resurrect re-read the records whose log alone does not give their final state. localEditsOutside
 * combines loaded but unsent changes with the rows logged after a given id. Column types and
 * integer columns are read once per table and then kept in two caches of the object.
 */
#include "application/cloud/cloud_outgoing_changes.h"

#include "application/cloud/cloud_sync_json.h"
#include "core/utils/bounded_json.h"
#include "core/errors/app_exception.h"
#include "data/db/db_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_quote.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

// The zero character keeps table and id apart, so "ab" with "c" and "a" with "bc" give different
// keys. The map of localEditsOutside is keyed this way; load uses its own key with "|" internally.
QString outgoingRecordKey(const QString& table, const QString& id) { return table + QChar(0) + id; }

// The text of a row value; empty for null.
QString outgoingRowText(const SqlRow& row, const char* column) {
    const SqlValue& value = row.value(QLatin1String(column));
    return value.isNull() ? QString() : value.toText();
}

// An empty list becomes null, which stands for "no field list", and not an empty JSON array.
Json outgoingNamesJson(const QStringList& names) {
    if (names.isEmpty()) return nullptr;
    Json list = Json::array();
    for (const QString& name : names) list.push_back(name.toStdString());
    return list;
}

QStringList outgoingNamesOf(const Json& list) {
    QStringList names;
    if (!list.is_array()) return names;
    for (const Json& element : list) {
        const QString name = CloudSyncJson::text(element).trimmed();
        if (!name.isEmpty()) names.append(name);
    }
    return names;
}

// A text element that is already a field name as the change list takes it:
// not empty, nothing to trim at either end (plain ASCII there).
bool outgoingIsPlainName(const Json& element) {
    if (!element.is_string()) return false;
    const std::string& name = element.get_ref<const std::string&>();
    if (name.empty()) return false;
    // Accepts 0x21 to 0x7e. A name that starts or ends with another byte, such as the first byte
    // of "é", takes the slower path, because Unicode blanks that trimmed() removes are also
    // encoded with such bytes. Inner characters do not matter to trimming.
    const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7f; };
    return plain(static_cast<unsigned char>(name.front())) && plain(static_cast<unsigned char>(name.back()));
}

// The change's field list for a change-log text: each name trimmed, blanks
// dropped, order and repeats kept (an empty list stays an empty list); none
// when the text is no JSON list. A list of plain names is taken as it
// stands.
std::optional<Json> outgoingFieldJson(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    Json parsed = BoundedJson::parseText(text);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    if (std::all_of(parsed.begin(), parsed.end(), outgoingIsPlainName)) return parsed;
    const QStringList names = outgoingNamesOf(parsed);
    // [" a ", ""] becomes ["a"] and [""] becomes []. The empty case is handled here because
    // outgoingNamesJson would give null for it.
    return names.isEmpty() ? Json::array() : outgoingNamesJson(names);
}

// Two JSON values equal as the echo test compares them: nulls, texts,
// booleans and numbers (1 equals 1.0); lists and objects never.
bool outgoingSameValue(const Json& a, const Json& b) {
    if (a.is_null() && b.is_null()) return true;
    if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
    if (a.is_number() && b.is_number()) {
        // Integers are compared as integers because a double cannot tell large ones apart:
        // 9007199254740993 and 9007199254740992 are equal once converted to double.
        if (a.is_number_integer() && b.is_number_integer()) return a.get<qint64>() == b.get<qint64>();
        return a.get<double>() == b.get<double>();
    }
    return false;
}

}  // namespace

CloudOutgoingChanges::CloudOutgoingChanges(DbExecutor& db, SyncLogStore& store, Log log)
    : m_db(db), m_store(store), m_log(std::move(log)) {}

// Each log row either starts a change or is merged into the one its record already has. Three
// outcomes are possible for a merged row: a delete wipes what came before, a write after a delete
// or an unreadable write marks the record for re-reading, and any other write is laid over the
// earlier values.
CloudOutgoingChanges::Loaded CloudOutgoingChanges::load() {
    Loaded loaded;
    const SqlRows rows = m_store.pendingRows();
    // Holds indexes into loaded.changes and not pointers, since append may move the elements.
    QHash<QString, qsizetype> positions;
    // Records whose merged rows hold a delete followed by a later write.
    QSet<qsizetype> rewritten;
    const QStringList& alwaysLocal = SyncLogStore::alwaysLocalTables();
    for (const SqlRow& row : rows) {
        const std::optional<qint64> rowId = row.value(QStringLiteral("id")).toInteger();
        // Noted before any row is skipped, so that the id also covers rows of local-only tables
        // and rows without a record id.
        if (rowId) loaded.lastLogId = std::max(loaded.lastLogId, *rowId);
        const QString table = outgoingRowText(row, "table_name");
        if (alwaysLocal.contains(table)) continue;
        const QString recordId = outgoingRowText(row, "record_id");
        const SqlValue& opValue = row.value(QStringLiteral("op"));
        const QString op = opValue.isNull() ? QStringLiteral("upsert") : opValue.toText();
        // A row without a record id names no record to send, and one without a row id could not be
        // marked sent afterwards.
        if (recordId.isEmpty() || !rowId) continue;

        Json data;
        bool unreadable = false;
        const QString dataText = outgoingRowText(row, "data_json");
        // A row whose values or field list cannot be read (not JSON, or
        // nested deeper than the program writes) lost what it changed, but
        // the record holds it: the record goes out as it stands now, and
        // the rest of the log goes as usual.
        const auto unreadableRow = [&](const QString& what, const QString& text) {
            // A delete needs no values, so broken data does not make it unreadable; it stays a
            // plain delete.
            unreadable = op != QLatin1String("delete");
            m_log(QStringLiteral("sync: change log row id=") + QString::number(*rowId) + QStringLiteral(" (table=") +
                  table + QStringLiteral(" id=") + recordId + QStringLiteral(") holds ") + what + QStringLiteral(" (") +
                  BoundedJson::refusal(text.toUtf8()) + QStringLiteral("); the record is sent as it stands"));
        };
        if (!dataText.isEmpty()) {
            Json parsed = BoundedJson::parseText(dataText);
            if (parsed.is_discarded()) {
                unreadableRow(QStringLiteral("data that cannot be read"), dataText);
            } else if (parsed.is_object()) {
                // Valid JSON that is no object, such as [1], is passed over without marking the
                // row unreadable; data then stays null.
                sanitizeInPlace(table, parsed);
                data = std::move(parsed);
            }
        }
        const QString fieldsText = outgoingRowText(row, "changed_fields_json");
        // A list that is not JSON reads as no list (the whole row goes); one
        // nested too deep is no list this program wrote.
        std::optional<Json> fields;
        // The depth is tested on the raw text because outgoingFieldJson gives none both for text
        // that is no JSON and for a list nested too deep, and only the second calls for re-reading
        // the record.
        if (BoundedJson::nestsDeeperThan(fieldsText.toStdString(), BoundedJson::kMaxDepth))
            unreadableRow(QStringLiteral("a changed-field list that cannot be read"), fieldsText);
        else
            fields = outgoingFieldJson(fieldsText);

        const QString key = table + QLatin1Char('|') + recordId;
        const auto found = positions.constFind(key);
        if (found == positions.cend()) {
            CloudOutgoingChange change;
            change.localIds = {*rowId};
            change.changeUids = {row.value(QStringLiteral("change_uid")).toInteger()};
            change.table = table;
            change.id = recordId;
            change.op = op;
            change.data = data.is_object() ? std::move(data) : Json(nullptr);
            change.changedFields = fields ? std::move(*fields) : Json(nullptr);
            change.ts = outgoingRowText(row, "ts");
            // The size before the append is the index the new change is about to get, the same one
            // that positions stores.
            if (unreadable) rewritten.insert(loaded.changes.size());
            positions.insert(key, loaded.changes.size());
            loaded.changes.append(std::move(change));
            continue;
        }
        const qsizetype position = *found;
        CloudOutgoingChange& change = loaded.changes[position];
        change.localIds.append(*rowId);
        change.changeUids.append(row.value(QStringLiteral("change_uid")).toInteger());
        if (op == QLatin1String("delete")) {
            change.op = QStringLiteral("delete");
            change.data = nullptr;
            change.changedFields = nullptr;
            // A later delete settles the record, so nothing has to be re-read: upsert, delete,
            // upsert, delete ends as a plain delete.
            rewritten.remove(position);
        } else if (change.op == QLatin1String("delete") || unreadable) {
            // For a write after a delete, op stays "delete" until resurrect runs, so further
            // writes of the record come through this branch too and their values are not merged.
            rewritten.insert(position);
        } else {
            // The later value wins: {"a":1,"b":2} followed by {"b":3} gives {"a":1,"b":3}. The
            // field names are joined without repeats, so ["a"] and ["b","a"] give ["a","b"].
            Json merged = change.data.is_object() ? change.data : Json::object();
            if (data.is_object())
                for (auto it = data.begin(); it != data.end(); ++it) merged[it.key()] = it.value();
            change.data = merged.empty() ? Json(nullptr) : merged;
            QStringList names;
            for (const QString& name : outgoingNamesOf(change.changedFields))
                if (!names.contains(name)) names.append(name);
            if (fields)
                for (const QString& name : outgoingNamesOf(*fields))
                    if (!names.contains(name)) names.append(name);
            change.changedFields = outgoingNamesJson(names);
            change.op = QStringLiteral("upsert");
        }
        change.ts = outgoingRowText(row, "ts");
    }
    // Done after the loop, so a record is read once however many rows it has, and a delete further
    // down the log can still take it off the set.
    for (const qsizetype position : rewritten) resurrect(loaded.changes[position]);
    return loaded;
}

// Replaces what the log said with the current row. For a table this database does not have, the
// change stays as the merge left it.
void CloudOutgoingChanges::resurrect(CloudOutgoingChange& change) {
    // A delete followed by a new write of the same id, or a write whose
    // logged values cannot be read: the record as it is now is what the
    // other devices must end up with.
    if (tableColumnTypes(change.table).isEmpty()) return;  // no such table here
    // A table name cannot be a bound parameter, so it is quoted into the statement, while the id
    // is bound.
    const SqlRows rows = m_db.rawQuery(
        QStringLiteral("SELECT * FROM ") + quoteIdentifier(change.table) + QStringLiteral(" WHERE id = ? LIMIT 1"),
        {change.id});
    if (rows.empty()) {
        // Gone (again): the delete stands.
        change.op = QStringLiteral("delete");
        change.data = nullptr;
        change.changedFields = nullptr;
        return;
    }
    Json data = Json::object();
    const SqlRow& row = rows.front();
    for (int i = 0; i < row.size(); ++i) data[row.keys().at(i).toStdString()] = CloudSyncJson::fromSql(row.at(i));
    change.op = QStringLiteral("upsert");
    sanitizeInPlace(change.table, data);
    change.data = std::move(data);
    // The data now holds every column of the row, so a list of single changed fields would no
    // longer describe it.
    change.changedFields = nullptr;
}

Json CloudOutgoingChanges::sanitize(const QString& table, const Json& data) {
    Json cleaned = data;
    sanitizeInPlace(table, cleaned);
    return cleaned;
}

// Brings the values of integer columns to plain signed integers or null and removes those that
// cannot be converted. Values of other columns, and keys the table does not have, stay as they
// are.
void CloudOutgoingChanges::sanitizeInPlace(const QString& table, Json& data) {
    if (!data.is_object() || data.empty()) return;
    // The integer columns of the table by their UTF-8 names, so that the
    // data's keys are looked up as they are.
    auto found = m_integerColumns.constFind(table);
    // A table without integer columns is cached as an empty set, so its later calls return early
    // without going through the types again.
    if (found == m_integerColumns.cend()) {
        std::unordered_set<std::string> names;
        const QHash<QString, QString>& types = tableColumnTypes(table);
        for (auto it = types.cbegin(); it != types.cend(); ++it) {
            const QString type = it.value().toLower();
            if (type.contains(QLatin1String("int")) || type.contains(QLatin1String("bool")))
                names.insert(it.key().toStdString());
        }
        found = m_integerColumns.insert(table, std::move(names));
    }
    const std::unordered_set<std::string>& integerColumns = *found;
    if (integerColumns.empty()) return;
    constexpr quint64 kMaxSigned = quint64(std::numeric_limits<qint64>::max());
    for (auto it = data.begin(); it != data.end();) {
        const Json& given = it.value();
        // The cheap test on the value comes first, so the column name is looked up just for values
        // that may need a change. An unsigned value above 9223372036854775807 is not in form,
        // since it does not fit a signed 64-bit integer.
        const bool inForm = given.is_null() || (given.is_number_integer() && !(given.is_number_unsigned() &&
                                                                               given.get<quint64>() > kMaxSigned));
        if (inForm || !integerColumns.contains(it.key())) {
            ++it;
            continue;
        }
        const std::optional<qint64> value = normalizeIntegerLike(it.value());
        // The field is left out and the rest of the change still goes: for an integer column
        // "12.0" becomes 12, while "abc" is logged and erased.
        if (!value && !it.value().is_null()) {
            m_log(QStringLiteral("sync: drop non-integer value for integer column table=") + table +
                  QStringLiteral(" field=") + QString::fromStdString(it.key()) + QStringLiteral(" value=") +
                  CloudSyncJson::text(it.value()));
            // erase gives the element after the removed one, so the iterator is not advanced
            // again; the loop asks for end() on each round because erasing moves it.
            it = data.erase(it);
            continue;
        }
        it.value() = value ? Json(*value) : Json(nullptr);
        ++it;
    }
}

// Column names and declared types of a table; empty when there is no such table, and that answer
// is cached as well. The result refers into the cache, so a call for another table may invalidate
// it.
const QHash<QString, QString>& CloudOutgoingChanges::tableColumnTypes(const QString& table) {
    const auto found = m_columnTypes.constFind(table);
    if (found != m_columnTypes.cend()) return *found;
    QString literal = table;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    QHash<QString, QString> types;
    const SqlRows rows = m_db.rawQuery(QStringLiteral("PRAGMA table_info('") + literal + QStringLiteral("');"));
    for (const SqlRow& row : rows) {
        const QString name = outgoingRowText(row, "name");
        if (name.isEmpty()) continue;
        types.insert(name, outgoingRowText(row, "type"));
    }
    return *m_columnTypes.insert(table, types);
}

void CloudOutgoingChanges::markSent(const QList<qint64>& ids) { m_store.markSent(ids); }

// Covers sent and unsent rows alike. MAX over an empty log gives one row holding null, which reads
// as 0.
qint64 CloudOutgoingChanges::lastLogId() {
    const SqlRows rows = m_db.rawQuery(QStringLiteral("SELECT MAX(id) AS last_id FROM sync_log"));
    return rows.empty() ? 0 : rows.front().value(QStringLiteral("last_id")).toInteger().value_or(0);
}

// Gives for each record with local edits outside sentIds the set of edited field names, or none in
// place of the set when the record was deleted. When values is given, it collects the last value
// seen for each field of those records.
QHash<QString, std::optional<QSet<QString>>> CloudOutgoingChanges::localEditsOutside(
    const QSet<qint64>& sentIds, std::initializer_list<const QList<CloudOutgoingChange>*> loaded, qint64 lastLogId,
    QHash<QString, Json>* values) {
    QHash<QString, std::optional<QSet<QString>>> edits;
    const auto note = [&edits, values](const QString& key, const QString& op, const Json& data, const Json& fields) {
        auto it = edits.find(key);
        if (it == edits.end()) it = edits.insert(key, QSet<QString>());
        // Once a delete is noted the record stays at none, and later writes to it add neither
        // names nor values.
        if (!it->has_value()) return;
        if (op == QLatin1String("delete")) {
            *it = std::nullopt;
            if (values) values->remove(key);
            return;
        }
        // Names come from the field list and from the data's keys together. A write that has
        // neither still leaves its record in the map, with an empty set.
        for (const QString& name : outgoingNamesOf(fields)) (*it)->insert(name);
        if (data.is_object()) {
            Json* held = nullptr;
            if (values) {
                auto slot = values->find(key);
                if (slot == values->end()) slot = values->insert(key, Json::object());
                held = &*slot;
            }
            for (auto field = data.begin(); field != data.end(); ++field) {
                (*it)->insert(QString::fromStdString(field.key()));
                if (held) (*held)[field.key()] = field.value();
            }
        }
    };
    for (const QList<CloudOutgoingChange>* list : loaded) {
        for (const CloudOutgoingChange& change : *list) {
            // A merged change counts as sent when all its log rows were: with localIds 4 and 7 and
            // only 4 in sentIds, its edits are still noted as local.
            const bool sent = std::all_of(change.localIds.cbegin(), change.localIds.cend(),
                                          [&sentIds](qint64 id) { return sentIds.contains(id); });
            if (!sent) note(outgoingRecordKey(change.table, change.id), change.op, change.data, change.changedFields);
        }
    }
    // Rows logged after lastLogId are in none of the loaded changes. Reading them by ascending id
    // lets the newest value overwrite earlier ones in values.
    const SqlRows newer = m_db.rawQuery(
        QStringLiteral("SELECT table_name, record_id, op, data_json, changed_fields_json FROM sync_log "
                       "WHERE id > ? AND sent = 0 ORDER BY id ASC"),
        {lastLogId});
    for (const SqlRow& row : newer) {
        const QString table = outgoingRowText(row, "table_name");
        if (SyncLogStore::alwaysLocalTables().contains(table)) continue;
        const QString dataText = outgoingRowText(row, "data_json");
        Json data = dataText.isEmpty() ? Json() : BoundedJson::parseText(dataText);
        // Data or a field list that cannot be parsed counts as absent here, yet the record is
        // still noted as edited.
        if (data.is_discarded()) data = nullptr;
        const QString fieldsText = outgoingRowText(row, "changed_fields_json");
        Json fields = fieldsText.isEmpty() ? Json() : BoundedJson::parseText(fieldsText);
        if (fields.is_discarded()) fields = nullptr;
        note(outgoingRecordKey(table, outgoingRowText(row, "record_id")), outgoingRowText(row, "op"), data, fields);
    }
    return edits;
}

// None means either null or "no integer"; sanitizeInPlace tests the value for null itself to tell
// the two apart.
std::optional<qint64> CloudOutgoingChanges::normalizeIntegerLike(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 passes as 3, while 3.5, NaN and the infinities give none.
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        // The bounds are -2^63 and 2^63 as doubles. The lower one fits a qint64 and is let
        // through, the upper one does not; casting a double outside the range is undefined
        // behaviour.
        if (number < -9.2233720368547758e18 || number >= 9.2233720368547758e18) return std::nullopt;
        return static_cast<qint64>(number);
    }
    // Takes an optional minus, ASCII digits and, if there is a point, one or more zeros after it:
    // "-12.00" gives -12, while "+5", "1.", "1e3" and "1.5" give none.
    const QString text = CloudSyncJson::text(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    qsizetype digitsStart = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype pos = digitsStart;
    while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128) ++pos;
    if (pos == digitsStart) return std::nullopt;
    const qsizetype digitsEnd = pos;
    if (pos < text.size()) {
        if (text.at(pos) != QLatin1Char('.') || pos + 1 == text.size()) return std::nullopt;
        for (++pos; pos < text.size(); ++pos)
            if (text.at(pos) != QLatin1Char('0')) return std::nullopt;
    }
    bool ok = false;
    // The part up to digitsEnd includes the minus sign but not the fraction. Digits beyond the
    // 64-bit range clear ok and give none.
    const qint64 number = text.left(digitsEnd).toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Sorted and without repeats, so two lists can be compared with == whatever their order: ["b","
// a","b"] and ["a","b"] give the same result.
QStringList CloudOutgoingChanges::normalizedFieldNames(const Json& value) {
    QStringList names;
    if (!value.is_array()) return names;
    for (const Json& element : value) {
        const QString name = CloudSyncJson::text(element).trimmed();
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// With a field list, just those fields are compared and other keys are ignored; with an empty one,
// the keys of both sides are. Two values that are no objects count as the same, one alone as
// different.
bool CloudOutgoingChanges::samePatchData(const Json& outgoing, const Json& incoming, QStringList fields) {
    const bool outgoingNone = !outgoing.is_object();
    const bool incomingNone = !incoming.is_object();
    if (outgoingNone && incomingNone) return true;
    if (outgoingNone || incomingNone) return false;
    if (fields.isEmpty()) {
        for (auto it = outgoing.begin(); it != outgoing.end(); ++it) fields.append(QString::fromStdString(it.key()));
        for (auto it = incoming.begin(); it != incoming.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!fields.contains(key)) fields.append(key);
        }
    }
    std::sort(fields.begin(), fields.end());
    // Stands in for a key that one side lacks, so {"a":1} and {"a":1,"b":null} are the same.
    static const Json null;
    for (const QString& field : fields) {
        const std::string key = field.toStdString();
        const auto a = outgoing.find(key);
        const auto b = incoming.find(key);
        if (!outgoingSameValue(a == outgoing.end() ? null : *a, b == incoming.end() ? null : *b)) return false;
    }
    return true;
}

bool CloudOutgoingChanges::isEchoedOwnChange(const Json& incoming, const QList<CloudOutgoingChange>& outgoing) {
    // Most pages carry no own change, and most incoming changes match none:
    // the change's members are read, not copied, and its field names only
    // once a sent change of the same record and kind is found.
    if (outgoing.isEmpty()) return false;
    const QString table = CloudSyncJson::textAt(incoming, "table");
    const QString id = CloudSyncJson::textAt(incoming, "id");
    // A change without an op counts as an upsert, as load treats a log row without one.
    const QString op = CloudSyncJson::has(incoming, "op") ? CloudSyncJson::textAt(incoming, "op")
                                                          : QStringLiteral("upsert");
    static const Json kAbsent;
    const auto member = [&incoming](const char* name) -> const Json& {
        if (!incoming.is_object()) return kAbsent;
        const auto it = incoming.find(name);
        return it == incoming.end() ? kAbsent : *it;
    };
    std::optional<QStringList> fields;
    for (const CloudOutgoingChange& change : outgoing) {
        if (change.table != table || change.id != id || change.op != op) continue;
        // A delete carries no values to compare, so the same record and op are enough.
        if (op == QLatin1String("delete")) return true;
        if (!fields) fields = normalizedFieldNames(member("changed_fields"));
        // A missing field list and an empty one both normalize to no names and therefore match;
        // samePatchData then compares all keys. A mismatch moves on to the next sent change, since
        // another may still fit.
        if (normalizedFieldNames(change.changedFields) != *fields) continue;
        if (samePatchData(change.data, member("data"), *fields)) return true;
    }
    return false;
}
