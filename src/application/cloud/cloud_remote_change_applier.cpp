#include "application/cloud/cloud_remote_change_applier.h"

#include "application/cloud/cloud_sync_json.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kViewTemplateTable = QStringLiteral("view_template");

// The entries of `data` whose column the table has, in data's order.
QList<QPair<QString, Json>> applierKeptEntries(const Json& data, const QStringList& columns) {
    QList<QPair<QString, Json>> kept;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString column = QString::fromStdString(it.key());
        if (columns.contains(column)) kept.append({column, it.value()});
    }
    return kept;
}

qsizetype applierIndexOf(const QList<QPair<QString, Json>>& entries, const QString& column) {
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).first == column) return i;
    return -1;
}

}  // namespace

void CloudRemoteChangeApplier::clearCaches() {
    m_columns.clear();
    m_recordTables.reset();
}

const QStringList& CloudRemoteChangeApplier::tableColumns(const QString& table) {
    const auto found = m_columns.constFind(table);
    if (found != m_columns.cend()) return *found;
    QString literal = table;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    QStringList names;
    for (const SqlRow& row : m_db.rawQuery(QStringLiteral("PRAGMA table_info('") + literal + QStringLiteral("');"))) {
        const SqlValue& name = row.value(QStringLiteral("name"));
        if (!name.isNull()) names.append(name.toText());
    }
    return *m_columns.insert(table, names);
}

bool CloudRemoteChangeApplier::_acceptsTable(const QString& table) {
    if (!m_recordTables) {
        m_recordTables.emplace();
        if (!tableColumns(QStringLiteral("meta_entity")).contains(QStringLiteral("table_name"))) return false;
        for (const SqlRow& row : m_db.rawQuery(QStringLiteral("SELECT table_name FROM meta_entity"))) {
            const SqlValue& name = row.value(QStringLiteral("table_name"));
            if (!name.isNull()) m_recordTables->insert(name.toText());
        }
    }
    return m_recordTables->contains(table);
}

QString CloudRemoteChangeApplier::extractTemplateUid(const Json& id, const Json& data) {
    const QString fromData = CloudSyncJson::textAt(data, "template_uid").trimmed();
    if (!fromData.isEmpty()) return fromData;
    return CloudSyncJson::text(id).trimmed();
}

CloudRemoteChangeApplier::Outcome CloudRemoteChangeApplier::apply(const QString& table, const Json& id,
                                                                  const QString& op, const Json& data,
                                                                  const std::optional<QSet<QString>>& keep) {
    if (table == kViewTemplateTable) return _applyTemplateChange(id, op, data);
    // Only the tables whose writes a device ever sends take changes.
    if (!_acceptsTable(table)) return Outcome::refusedTable;
    const QStringList& columns = tableColumns(table);
    if (columns.isEmpty() || !columns.contains(QStringLiteral("id"))) return Outcome::ignored;
    const QString quotedTable = quoteIdentifier(table);
    const SqlValue idValue = CloudSyncJson::toSql(id);
    if (op == QLatin1String("delete")) {
        m_db.rawDelete(QStringLiteral("DELETE FROM ") + quotedTable + QStringLiteral(" WHERE id = ?"), {idValue});
        return Outcome::applied;
    }
    if (!data.is_object() || !keep) return Outcome::ignored;
    QList<QPair<QString, Json>> kept = applierKeptEntries(data, columns);
    if (applierIndexOf(kept, QStringLiteral("id")) < 0) kept.append({QStringLiteral("id"), id});
    const bool exists = !m_db.rawQuery(QStringLiteral("SELECT 1 FROM ") + quotedTable +
                                           QStringLiteral(" WHERE id = ? LIMIT 1"),
                                       {idValue})
                             .empty();
    if (exists) {
        QStringList fragments;
        SqlArgs args;
        for (const auto& [column, value] : kept) {
            if (column == QLatin1String("id") || keep->contains(column)) continue;
            fragments.append(quoteIdentifier(column) + QStringLiteral(" = ?"));
            args.push_back(CloudSyncJson::toSql(value));
        }
        if (fragments.isEmpty()) return Outcome::ignored;
        args.push_back(idValue);
        m_db.rawUpdate(QStringLiteral("UPDATE ") + quotedTable + QStringLiteral(" SET ") +
                           fragments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
                       args);
        return Outcome::applied;
    }
    _insertRow(quotedTable, kept);
    return Outcome::applied;
}

void CloudRemoteChangeApplier::_insertRow(const QString& quotedTable, const QList<QPair<QString, Json>>& values) {
    QStringList names;
    SqlArgs args;
    for (const auto& [column, value] : values) {
        names.append(quoteIdentifier(column));
        args.push_back(CloudSyncJson::toSql(value));
    }
    m_db.rawInsert(QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") +
                       names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                       sqlInPlaceholders(names.size()) + QLatin1Char(')'),
                   args);
}

CloudRemoteChangeApplier::Outcome CloudRemoteChangeApplier::_applyTemplateChange(const Json& id, const QString& op,
                                                                                 const Json& data) {
    const QStringList& columns = tableColumns(kViewTemplateTable);
    if (columns.isEmpty()) return Outcome::ignored;
    const QString uid = extractTemplateUid(id, data);
    if (uid.isEmpty()) return Outcome::ignored;
    const QString quotedTable = quoteIdentifier(kViewTemplateTable);
    if (op == QLatin1String("delete")) {
        m_db.rawDelete(QStringLiteral("DELETE FROM ") + quotedTable + QStringLiteral(" WHERE template_uid = ?"), {uid});
        return Outcome::applied;
    }
    if (!data.is_object()) return Outcome::ignored;
    QList<QPair<QString, Json>> kept = applierKeptEntries(data, columns);
    const qsizetype uidAt = applierIndexOf(kept, QStringLiteral("template_uid"));
    if (uidAt >= 0)
        kept[uidAt].second = uid.toStdString();
    else
        kept.append({QStringLiteral("template_uid"), uid.toStdString()});
    const qsizetype idAt = applierIndexOf(kept, QStringLiteral("id"));
    if (idAt >= 0) kept.removeAt(idAt);

    std::optional<SqlValue> localId;
    const SqlRows byUid = m_db.rawQuery(
        QStringLiteral("SELECT id FROM ") + quotedTable + QStringLiteral(" WHERE template_uid = ? LIMIT 1"), {uid});
    if (!byUid.empty()) localId = byUid.front().value(QStringLiteral("id"));
    if (!localId) {
        const qsizetype entityAt = applierIndexOf(kept, QStringLiteral("entity_key"));
        const qsizetype nameAt = applierIndexOf(kept, QStringLiteral("name"));
        const QString entity = entityAt >= 0 ? CloudSyncJson::text(kept.at(entityAt).second) : QString();
        const QString name = nameAt >= 0 ? CloudSyncJson::text(kept.at(nameAt).second) : QString();
        if (!entity.isEmpty() && !name.isEmpty()) {
            const SqlRows byName = m_db.rawQuery(QStringLiteral("SELECT id FROM ") + quotedTable +
                                                     QStringLiteral(" WHERE entity_key = ? AND name = ? LIMIT 1"),
                                                 {entity, name});
            if (!byName.empty()) localId = byName.front().value(QStringLiteral("id"));
        }
    }
    if (!localId) {
        _insertRow(quotedTable, kept);
        return Outcome::applied;
    }
    QStringList fragments;
    SqlArgs args;
    for (const auto& [column, value] : kept) {
        fragments.append(quoteIdentifier(column) + QStringLiteral(" = ?"));
        args.push_back(CloudSyncJson::toSql(value));
    }
    if (fragments.isEmpty()) return Outcome::ignored;
    args.push_back(*localId);
    m_db.rawUpdate(QStringLiteral("UPDATE ") + quotedTable + QStringLiteral(" SET ") +
                       fragments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
                   args);
    return Outcome::applied;
}
