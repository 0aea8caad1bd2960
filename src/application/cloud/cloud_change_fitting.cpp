/*
 * Translates an outgoing change from this device's column names to those of the cloud's copy, or
 * refuses it when a name has no counterpart there. The constructor reads the dump and the local
 * database once and builds lookups by table: the cloud's columns, and the fields of each side by
 * id and by name. fitted then works from these lookups alone. A field is matched by its metadata
 * id, so one renamed on either side is still found.
 */
#include "application/cloud/cloud_change_fitting.h"

#include "application/cloud/cloud_dump.h"
#include "application/cloud/cloud_sync_json.h"
#include "data/db/db_executor.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kIdColumn = QStringLiteral("id");

// The table of an entity: its table name, or its key when that is blank.
QString fittingTableOf(const QString& entityKey, const QString& tableName) {
    // Both sides name their tables by this rule, which lets the local and cloud lookups be
    // compared under one key.
    return tableName.trimmed().isEmpty() ? entityKey : tableName;
}

}  // namespace

CloudChangeFitting::CloudChangeFitting(DbExecutor& local, const CloudDump& dump) {
    const Json& tables = dump.member("schema").value("tables", Json());
    // Without a table list no table is known, and fitted refuses every change.
    if (tables.is_array())
        for (const Json& table : tables) {
            if (!table.is_object()) continue;
            // The entry is created even if the table lists no columns; fitted then refuses the
            // table because its id column is missing.
            QSet<QString>& columns = m_columnsOf[CloudSyncJson::textAt(table, "name")];
            const auto list = table.find("columns");
            if (list != table.end() && list->is_array())
                for (const Json& column : *list)
                    if (column.is_object()) columns.insert(CloudSyncJson::textAt(column, "name"));
        }

    // The cloud's fields, by entity first: an entity's row and its fields'
    // rows come in any order.
    QHash<QString, QString> cloudTableOf;
    struct CloudField {
        QString entityKey;
        QString name;
        qint64 id = 0;
    };
    QList<CloudField> cloudFields;
    dump.rows().forEach(CloudDumpRows::Section::meta,
                        [&](const QString& table, const QStringList& columns, const SqlArgs& values) {
                            const auto value = [&](const char* name) {
                                // Values are found by column name, not position. An absent column
                                // or a row that is too short gives a null value.
                                const qsizetype at = columns.indexOf(QLatin1String(name));
                                return at < 0 || at >= qsizetype(values.size()) ? SqlValue() : values.at(at);
                            };
                            if (table == QLatin1String("meta_entity")) {
                                const QString key = value("entity_key").toText();
                                cloudTableOf.insert(key, fittingTableOf(key, value("table_name").toText()));
                            } else if (table == QLatin1String("meta_field")) {
                                const std::optional<qint64> id = value("id").toInteger();
                                // The id is what links the two sides, so a field row without a
                                // whole-number id is dropped.
                                if (id)
                                    cloudFields.append(
                                        {value("entity_key").toText(), value("name").toText(), *id});
                            }
                        });
    for (const CloudField& field : cloudFields) {
        // Runs after all rows are read, when each entity's table is known. A field whose entity
        // has no row is filed under the entity key itself.
        Fields& fields = m_cloud[cloudTableOf.value(field.entityKey, field.entityKey)];
        fields.nameById.insert(field.id, field.name);
        fields.idByName.insert(field.name, field.id);
    }

    // This device's fields as they were before the change. A database
    // without field metadata describes none.
    try {
        // The join leaves out fields without an entity row. Values are read by position below, so
        // the order of the selected columns matters.
        for (const SqlRow& row : local.rawQuery(QStringLiteral(
                 "SELECT e.entity_key, e.table_name, f.id, f.name FROM meta_field f "
                 "JOIN meta_entity e ON e.entity_key = f.entity_key"))) {
            const std::optional<qint64> id = row.at(2).toInteger();
            if (!id) continue;
            Fields& fields = m_local[fittingTableOf(row.at(0).toText(), row.at(1).toText())];
            fields.nameById.insert(*id, row.at(3).toText());
            fields.idByName.insert(row.at(3).toText(), *id);
        }
    } catch (const std::exception&) {
        // With no local fields, every name in a change is judged as a plain column.
        m_local.clear();
    }
}

std::optional<QString> CloudChangeFitting::_cloudName(const QString& table, const QString& name) const {
    // The caller must have made sure that the table is known, as fitted does; the iterator is used
    // without a test.
    const QSet<QString>& columns = *m_columnsOf.constFind(table);
    if (name == kIdColumn) return name;
    const auto local = m_local.constFind(table);
    const auto cloud = m_cloud.constFind(table);
    const bool localField = local != m_local.cend() && local->idByName.contains(name);
    if (!localField) {
        // A plain column: the same column only while the cloud names no
        // field so (else it is that field, perhaps renamed to this name).
        const bool cloudField = cloud != m_cloud.cend() && cloud->idByName.contains(name);
        if (cloudField || !columns.contains(name)) return std::nullopt;
        return name;
    }
    // A local field needs a cloud field with the same id. A cloud column that merely has the same
    // name is not accepted in its place.
    if (cloud == m_cloud.cend()) return std::nullopt;
    // If field 7 is "phone" here and "mobile" in the cloud, "phone" gives "mobile", provided the
    // cloud table really has that column.
    const auto renamed = cloud->nameById.constFind(local->idByName.value(name));
    if (renamed == cloud->nameById.cend() || !columns.contains(*renamed)) return std::nullopt;
    return *renamed;
}

// One name without a counterpart refuses the whole change, so a change is never passed on with
// some of its values left out.
std::optional<CloudOutgoingChange> CloudChangeFitting::fitted(const CloudOutgoingChange& change) const {
    const auto columns = m_columnsOf.constFind(change.table);
    if (columns == m_columnsOf.cend() || !columns->contains(kIdColumn)) return std::nullopt;
    // A delete goes out as it is, with no names translated.
    if (change.op == QLatin1String("delete")) return change;
    CloudOutgoingChange out = change;
    if (change.data.is_object()) {
        // Built as a new object because names may trade places: if "a" becomes "b" and "b" becomes
        // "a", renaming in place would overwrite a value.
        Json data = Json::object();
        for (auto it = change.data.begin(); it != change.data.end(); ++it) {
            const std::optional<QString> name = _cloudName(change.table, QString::fromStdString(it.key()));
            if (!name) return std::nullopt;
            data[name->toStdString()] = it.value();
        }
        out.data = std::move(data);
    }
    // The list goes through the same translation as the data keys, so both name a field alike. A
    // value that is not an array stays as copied.
    if (change.changedFields.is_array()) {
        Json fields = Json::array();
        for (const Json& field : change.changedFields) {
            const std::optional<QString> name = _cloudName(change.table, CloudSyncJson::text(field).trimmed());
            if (!name) return std::nullopt;
            fields.push_back(name->toStdString());
        }
        out.changedFields = std::move(fields);
    }
    return out;
}
