/*
 * Writes one change received from the server into the local SQLite tables. apply chooses the path:
 * view_template goes to _applyTemplateChange, which looks rows up by template_uid, while tables
 * listed in meta_entity go to _applyRecordChange, which looks them up by id and spares the fields
 * named in keep. Both paths drop data keys that are not columns of the table, and both write
 * through _updateRows and _insertRow. Column lists and statement texts are cached per table, so a
 * changed schema is not noticed until clearCaches runs.
 */
#include "application/cloud/cloud_remote_change_applier.h"

#include "application/cloud/cloud_sync_json.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/sqlite/sql_quote.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kViewTemplateTable = QStringLiteral("view_template");
const QString kApplierIdColumn = QStringLiteral("id");

// The entries hold pointers, not copies, so the JSON behind them has to outlive the list.
qsizetype applierIndexOf(const QList<QPair<QString, const Json*>>& entries, const QString& column) {
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).first == column) return i;
    return -1;
}

// The names keep the order of the entries; the list also serves as the key of the statement
// caches.
QStringList applierNamesOf(const QList<QPair<QString, const Json*>>& entries) {
    QStringList names;
    names.reserve(entries.size());
    for (const auto& entry : entries) names.append(entry.first);
    return names;
}

}  // namespace

void CloudRemoteChangeApplier::clearCaches() {
    m_shapes.clear();
    beginPage();
}

CloudRemoteChangeApplier::TableShape& CloudRemoteChangeApplier::_shape(const QString& table) {
    const auto found = m_shapes.find(table);
    if (found != m_shapes.end()) return *found;
    QString literal = table;
    // The name goes into a quoted SQL literal here, so a single quote is doubled: a'b becomes
    // a''b.
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    TableShape shape;
    for (const SqlRow& row : m_db.rawQuery(QStringLiteral("PRAGMA table_info('") + literal + QStringLiteral("');"))) {
        const SqlValue& name = row.value(QStringLiteral("name"));
        if (!name.isNull()) shape.columns.append(name.toText());
    }
    shape.columnSet = QSet<QString>(shape.columns.cbegin(), shape.columns.cend());
    shape.quoted = quoteIdentifier(table);
    shape.deleteSql = QStringLiteral("DELETE FROM ") + shape.quoted + QStringLiteral(" WHERE id = ?");
    shape.existsSql = QStringLiteral("SELECT 1 FROM ") + shape.quoted + QStringLiteral(" WHERE id = ? LIMIT 1");
    return *m_shapes.insert(table, std::move(shape));
}

const QStringList& CloudRemoteChangeApplier::tableColumns(const QString& table) { return _shape(table).columns; }

bool CloudRemoteChangeApplier::_acceptsTable(const QString& table) {
    if (!m_recordTables) {
        // Created before the check below: when meta_entity has no table_name column, the set stays
        // empty and later calls refuse the table without querying again, for as long as the set is
        // kept.
        m_recordTables.emplace();
        if (!tableColumns(QStringLiteral("meta_entity")).contains(QStringLiteral("table_name"))) return false;
        for (const SqlRow& row : m_db.rawQuery(QStringLiteral("SELECT table_name FROM meta_entity"))) {
            const SqlValue& tableName = row.value(QStringLiteral("table_name"));
            if (!tableName.isNull()) m_recordTables->insert(tableName.toText());
        }
    }
    return m_recordTables->contains(table);
}

bool CloudRemoteChangeApplier::_hasTriggers(const QString& table) {
    const auto found = m_triggered.constFind(table);
    if (found != m_triggered.cend()) return *found;
    const bool triggered = !m_db.schemaOf(table)->triggers().empty();
    m_triggered.insert(table, triggered);
    return triggered;
}

// The uid in the data wins over the id of the change. Both are trimmed, so a template_uid of
// blanks falls back to the id; if that is empty too, _applyTemplateChange returns notApplicable.
QString CloudRemoteChangeApplier::extractTemplateUid(const Json& id, const Json& data) {
    const QString fromData = CloudSyncJson::textAt(data, "template_uid").trimmed();
    if (!fromData.isEmpty()) return fromData;
    return CloudSyncJson::text(id).trimmed();
}

CloudRemoteChangeApplier::Outcome CloudRemoteChangeApplier::apply(const QString& table, const Json& id,
                                                                  const QString& op, const Json& data,
                                                                  const std::optional<QSet<QString>>& keep,
                                                                  const Json* held) {
    // view_template needs neither an entry in meta_entity nor the id column check, as its rows are
    // found by template_uid.
    const bool isTemplate = table == kViewTemplateTable;
    // Only the tables whose writes a device ever sends take changes.
    if (!isTemplate && !_acceptsTable(table)) return Outcome::refusedTable;
    TableShape& shape = _shape(table);
    if (shape.columns.isEmpty()) return Outcome::notApplicable;
    if (!isTemplate && !shape.columnSet.contains(kApplierIdColumn)) return Outcome::notApplicable;
    const auto run = [&] {
        // A keep without a value arrives as a null pointer and means the whole record is held, so
        // an upsert is ignored. An empty set means that no field is held.
        return isTemplate ? _applyTemplateChange(id, op, data)
                          : _applyRecordChange(shape, id, op, data, keep ? &*keep : nullptr, held);
    };
    // Either path changes rows with at most one statement, and SQLite takes back a failed
    // statement by itself, so a table without triggers runs without the transaction.
    if (!_hasTriggers(table)) return run();
    // A trigger may write other rows before its statement fails; the
    // savepoint takes those back with it.
    Outcome outcome = Outcome::ignored;
    withTransaction(m_db, [&] { outcome = run(); });
    return outcome;
}

// Upserts by id: an UPDATE first, then an INSERT if no row matched. A delete is carried out before
// keep is looked at, so held fields do not stop it.
CloudRemoteChangeApplier::Outcome CloudRemoteChangeApplier::_applyRecordChange(TableShape& shape, const Json& id,
                                                                               const QString& op, const Json& data,
                                                                               const QSet<QString>* keep,
                                                                               const Json* held) {
    const SqlValue idValue = CloudSyncJson::toSql(id);
    if (op == QLatin1String("delete")) {
        m_db.rawDelete(shape.deleteSql, {idValue});
        return Outcome::applied;
    }
    if (keep == nullptr) return Outcome::ignored;
    if (!data.is_object()) return Outcome::notApplicable;
    Entries kept;
    Entries updates;
    bool hasId = false;
    // Sorts the data into two lists: updates is what an existing row receives, kept is what a new
    // row would be made of. With keep {name} and data {id, name, age}, updates is {age} and kept
    // is {id, name, age}.
    for (auto it = data.begin(); it != data.end(); ++it) {
        QString column = QString::fromStdString(it.key());
        if (!shape.columnSet.contains(column)) continue;
        if (column == kApplierIdColumn)
            hasId = true;
        else if (!keep->contains(column))
            updates.append({column, &it.value()});
        kept.append({std::move(column), &it.value()});
    }
    // A new row needs its id even when the data does not repeat it.
    if (!hasId) kept.append({kApplierIdColumn, &id});
    if (updates.isEmpty()) {
        // Nothing of an existing row would change; only a missing one is
        // written.
        if (!m_db.rawQuery(shape.existsSql, {idValue}).empty()) return Outcome::ignored;
    } else if (_updateRows(shape, updates, idValue) > 0) {
        return Outcome::applied;
    }
    // The UPDATE found no row, so it wrote nothing: the INSERT is the
    // change's only write. Held columns are held here too: they take the
    // local edit's value where it is known.
    if (!keep->isEmpty()) {
        for (auto& entry : kept) {
            if (entry.first == kApplierIdColumn || !keep->contains(entry.first)) continue;
            // A held column without a known local value keeps the server's value in the new row.
            if (held && held->is_object())
                if (const auto local = held->find(entry.first.toStdString()); local != held->end())
                    entry.second = &*local;
        }
        // Adds held columns that the server's data did not mention. With data {id, age}, keep
        // {name} and held {name: "B"}, the new row gets the server's age and the name B. The id is
        // already in kept by now, so it cannot be added twice.
        if (held && held->is_object())
            for (auto local = held->begin(); local != held->end(); ++local) {
                const QString column = QString::fromStdString(local.key());
                if (shape.columnSet.contains(column) && keep->contains(column) && applierIndexOf(kept, column) < 0)
                    kept.append({column, &local.value()});
            }
    }
    _insertRow(shape, kept);
    return Outcome::applied;
}

// Returns the number of rows matched. SQLite counts a matched row even if its values stay the
// same, so 0 tells _applyRecordChange that the row is missing. The values must not be empty, or
// SET would have no column.
qint64 CloudRemoteChangeApplier::_updateRows(TableShape& shape, const Entries& values, const SqlValue& id) {
    const QStringList names = applierNamesOf(values);
    auto sql = shape.updateSql.find(names);
    // The text depends only on the column names and their order, so changes with the same columns
    // share one statement. Columns a and b give "SET a = ?, b = ? WHERE id = ?", with the names
    // quoted.
    if (sql == shape.updateSql.end()) {
        QStringList fragments;
        for (const QString& name : names) fragments.append(quoteIdentifier(name) + QStringLiteral(" = ?"));
        sql = shape.updateSql.insert(names, QStringLiteral("UPDATE ") + shape.quoted + QStringLiteral(" SET ") +
                                                fragments.join(QStringLiteral(", ")) +
                                                QStringLiteral(" WHERE id = ?"));
    }
    SqlArgs args;
    args.reserve(size_t(values.size()) + 1);
    for (const auto& entry : values) args.push_back(CloudSyncJson::toSql(*entry.second));
    // Bound last, because the placeholder of WHERE follows those of SET.
    args.push_back(id);
    return m_db.rawUpdate(*sql, args);
}

void CloudRemoteChangeApplier::_insertRow(TableShape& shape, const Entries& values) {
    const QStringList names = applierNamesOf(values);
    auto sql = shape.insertSql.find(names);
    if (sql == shape.insertSql.end()) {
        QStringList quoted;
        for (const QString& name : names) quoted.append(quoteIdentifier(name));
        sql = shape.insertSql.insert(names, QStringLiteral("INSERT INTO ") + shape.quoted + QStringLiteral(" (") +
                                                quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                                sqlInPlaceholders(names.size()) + QLatin1Char(')'));
    }
    // Names and arguments are both taken from values in the same order, which is what pairs each
    // placeholder with its column.
    SqlArgs args;
    args.reserve(size_t(values.size()));
    for (const auto& entry : values) args.push_back(CloudSyncJson::toSql(*entry.second));
    m_db.rawInsert(*sql, args);
}

// Looks for the local template by template_uid, then by entity_key and name, and updates the row
// found or inserts a new one. The incoming id serves only as a substitute uid and is not written
// to the id column. keep and held do not reach this path.
CloudRemoteChangeApplier::Outcome CloudRemoteChangeApplier::_applyTemplateChange(const Json& id, const QString& op,
                                                                                 const Json& data) {
    TableShape& shape = _shape(kViewTemplateTable);
    const QString uid = extractTemplateUid(id, data);
    if (uid.isEmpty()) return Outcome::notApplicable;
    if (op == QLatin1String("delete")) {
        m_db.rawDelete(QStringLiteral("DELETE FROM ") + shape.quoted + QStringLiteral(" WHERE template_uid = ?"),
                       {uid});
        return Outcome::applied;
    }
    if (!data.is_object()) return Outcome::notApplicable;
    Entries kept;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString column = QString::fromStdString(it.key());
        if (shape.columnSet.contains(column)) kept.append({column, &it.value()});
    }
    // Has to live until the write, since kept stores its address. It replaces the uid in the data,
    // so the trimmed form is what gets stored and what the next lookup compares.
    const Json uidValue = uid.toStdString();
    const qsizetype uidAt = applierIndexOf(kept, QStringLiteral("template_uid"));
    if (uidAt >= 0)
        kept[uidAt].second = &uidValue;
    else
        kept.append({QStringLiteral("template_uid"), &uidValue});
    const qsizetype idAt = applierIndexOf(kept, kApplierIdColumn);
    // Without this entry an update leaves the row's local id alone, and an insert names no id.
    if (idAt >= 0) kept.removeAt(idAt);

    std::optional<SqlValue> localId;
    const SqlRows byUid = m_db.rawQuery(
        QStringLiteral("SELECT id FROM ") + shape.quoted + QStringLiteral(" WHERE template_uid = ? LIMIT 1"), {uid});
    if (!byUid.empty()) localId = byUid.front().value(kApplierIdColumn);
    // No row has this uid yet, so a template with the same entity_key and name is taken over. If
    // local row 7 is ("deal", "Open") and uid "u1" arrives with that pair, row 7 is updated and
    // receives u1 as its template_uid, instead of a second row being inserted.
    if (!localId) {
        const qsizetype entityAt = applierIndexOf(kept, QStringLiteral("entity_key"));
        const qsizetype nameAt = applierIndexOf(kept, QStringLiteral("name"));
        const QString entity = entityAt >= 0 ? CloudSyncJson::text(*kept.at(entityAt).second) : QString();
        const QString name = nameAt >= 0 ? CloudSyncJson::text(*kept.at(nameAt).second) : QString();
        // With either part missing the pair identifies nothing, and the change becomes an insert.
        if (!entity.isEmpty() && !name.isEmpty()) {
            const SqlRows byName = m_db.rawQuery(QStringLiteral("SELECT id FROM ") + shape.quoted +
                                                     QStringLiteral(" WHERE entity_key = ? AND name = ? LIMIT 1"),
                                                 {entity, name});
            if (!byName.empty()) localId = byName.front().value(kApplierIdColumn);
        }
    }
    if (!localId) {
        _insertRow(shape, kept);
        return Outcome::applied;
    }
    if (kept.isEmpty()) return Outcome::ignored;
    // Uses the local id found above, not the incoming one, because _updateRows matches on the id
    // column.
    _updateRows(shape, kept, *localId);
    return Outcome::applied;
}
