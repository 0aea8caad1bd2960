#include "application/templates/template_seed_record.h"

#include "application/cloud/cloud_sync_json.h"
#include "application/templates/canonical_json.h"
#include "core/utils/fnv64.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/table_schema.h"
#include "core/utils/bounded_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Json = nlohmann::ordered_json;

// A seed table's one key column and its column names in table order; none
// when the table is missing or its key is not one column.
struct SeedTable {
    QString key;
    QStringList columns;
};

std::optional<SeedTable> seedTable(SqliteConnection& connection, const QString& table) {
    const std::shared_ptr<const TableSchema> info = connection.schemaOf(table);
    if (!info->exists()) return std::nullopt;
    SeedTable out;
    int keys = 0;
    for (const TableColumn& column : info->columns()) {
        if (column.visibility != TableColumn::Visibility::Ordinary || column.name.isEmpty()) continue;
        out.columns.append(column.name);
        if (column.primaryKeyPosition > 0) {
            out.key = column.name;
            ++keys;
        }
    }
    if (keys != 1) return std::nullopt;
    return out;
}

// The columns a section's rows write, in first-seen order.
QStringList seedWrittenColumns(const Json& rows, const SeedTable& table) {
    QStringList out;
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        for (auto member = row.begin(); member != row.end(); ++member) {
            const QString name = QString::fromStdString(member.key());
            if (table.columns.contains(name) && !out.contains(name)) out.append(name);
        }
    }
    return out;
}

// Whether the row writes a column besides its key (a row of its key alone
// is inserted when absent and never changes a record).
bool seedRowUpdates(const Json& row, const SeedTable& table) {
    for (auto member = row.begin(); member != row.end(); ++member) {
        const QString name = QString::fromStdString(member.key());
        if (name != table.key && table.columns.contains(name)) return true;
    }
    return false;
}

// Calls visit(name, table, rows) for each section of the seed that holds
// rows for a table of one key column.
template <typename Visit>
void forEachSeedSection(SqliteConnection& connection, const Json& seed, Visit visit) {
    if (!seed.is_object()) return;
    for (auto section = seed.begin(); section != seed.end(); ++section) {
        if (!section->is_array() || section->empty()) continue;
        const QString name = QString::fromStdString(section.key());
        if (const std::optional<SeedTable> table = seedTable(connection, name)) visit(name, *table, *section);
    }
}

// Calls visit(key, row) for each row of a section that names its key, with
// the key in TemplateSeedRecord::keyText's form.
template <typename Visit>
void forEachSeedRow(const Json& rows, const SeedTable& table, Visit visit) {
    const std::string keyColumn = table.key.toStdString();
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        const auto keyMember = row.find(keyColumn);
        if (keyMember != row.end()) visit(TemplateSeedRecord::keyText(*keyMember), row);
    }
}

QStringList seedUnion(QStringList columns, const QStringList& more) {
    for (const QString& column : more)
        if (!columns.contains(column)) columns.append(column);
    return columns;
}

}  // namespace

const QString TemplateSeedRecord::kAppMetaKey = QStringLiteral("template_seed_rows");

bool TemplateSeedRecord::Plan::skips(const QString& table, const QString& key) const {
    return userRecords.value(table).contains(key) || edited.value(table).contains(key) ||
           noRecord.value(table).contains(key);
}

int TemplateSeedRecord::Plan::skippedCount() const {
    int count = 0;
    for (const QHash<QString, QStringList>* reason : {&userRecords, &edited, &noRecord})
        for (const QStringList& keys : *reason) count += int(keys.size());
    return count;
}

QString TemplateSeedRecord::keyText(const Json& value) { return CanonicalJson::textForm(value); }

std::optional<QString> TemplateSeedRecord::rowPrint(SqliteConnection& connection, const QString& table,
                                                    const QString& keyColumn, const QString& key,
                                                    const QStringList& columns) {
    QStringList quoted;
    for (const QString& column : columns) quoted.append(quoteIdentifier(column));
    if (quoted.isEmpty()) quoted.append(quoteIdentifier(keyColumn));
    // The key is bound as text: an integer key column compares it as a
    // number.
    const SqlRows rows = connection.query(QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                              QStringLiteral(" FROM ") + quoteIdentifier(table) +
                                              QStringLiteral(" WHERE ") + quoteIdentifier(keyColumn) +
                                              QStringLiteral(" = ? LIMIT 1"),
                                          {key});
    if (rows.empty()) return std::nullopt;
    Json values = Json::array();
    for (int i = 0; i < rows.front().size(); ++i) values.push_back(CloudSyncJson::fromSql(rows.front().at(i)));
    Fnv64 hash;
    hash.addString(CanonicalJson::encodeText(values));
    return hash.hex();
}

std::optional<QHash<QString, TemplateSeedRecord::Table>> TemplateSeedRecord::read(SqliteConnection& connection) {
    if (!connection.schemaOf(QStringLiteral("app_meta"))->exists()) return std::nullopt;
    const SqlRows rows =
        connection.query(QStringLiteral("SELECT value FROM app_meta WHERE key = ? LIMIT 1"), {kAppMetaKey});
    if (rows.empty()) return std::nullopt;
    const QJsonObject stored =
        BoundedJson::parseQtObject(rows.front().at(0).toText().toUtf8()).value_or(QJsonObject());
    QHash<QString, Table> record;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        Table table;
        for (const QJsonValue& column : entry.value(QStringLiteral("columns")).toArray())
            table.columns.append(column.toString());
        const QJsonObject prints = entry.value(QStringLiteral("rows")).toObject();
        for (auto row = prints.begin(); row != prints.end(); ++row) table.prints.insert(row.key(), row.value().toString());
        record.insert(it.key(), std::move(table));
    }
    return record;
}

void TemplateSeedRecord::write(SqliteConnection& connection, const QHash<QString, Table>& record) {
    QJsonObject stored;
    for (auto it = record.begin(); it != record.end(); ++it) {
        QJsonObject prints;
        for (auto row = it->prints.begin(); row != it->prints.end(); ++row) prints.insert(row.key(), row.value());
        stored.insert(it.key(), QJsonObject{{QStringLiteral("columns"), QJsonArray::fromStringList(it->columns)},
                                            {QStringLiteral("rows"), prints}});
    }
    connection.execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {kAppMetaKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))});
}

void TemplateSeedRecord::recordInstalled(SqliteConnection& connection, const Json& seed) {
    QHash<QString, Table> record;
    forEachSeedSection(connection, seed, [&](const QString& name, const SeedTable& table, const Json& rows) {
        Table& out = record[name];
        out.columns = seedWrittenColumns(rows, table);
        forEachSeedRow(rows, table, [&](const QString& key, const Json&) {
            if (const auto print = rowPrint(connection, name, table.key, key, out.columns))
                out.prints.insert(key, *print);
        });
    });
    write(connection, record);
}

TemplateSeedRecord::Plan TemplateSeedRecord::plan(SqliteConnection& connection, const Json& seed) {
    Plan out;
    const std::optional<QHash<QString, Table>> stored = read(connection);
    out.unrecorded = !stored.has_value();
    if (stored) out.before = *stored;
    forEachSeedSection(connection, seed, [&](const QString& name, const SeedTable& table, const Json& rows) {
        const Table recorded = out.before.value(name);
        forEachSeedRow(rows, table, [&](const QString& key, const Json& row) {
            if (!rowPrint(connection, name, table.key, key, {})) {
                out.written[name].insert(key);  // absent: inserted
                return;
            }
            if (!seedRowUpdates(row, table)) return;
            QHash<QString, QStringList>* reason = nullptr;
            if (out.unrecorded) {
                reason = &out.noRecord;
            } else if (!recorded.prints.contains(key)) {
                reason = &out.userRecords;
            } else if (rowPrint(connection, name, table.key, key, recorded.columns) != recorded.prints.value(key)) {
                reason = &out.edited;
            }
            if (!reason) {
                out.written[name].insert(key);
                return;
            }
            if (!out.tables.contains(name)) out.tables.append(name);
            (*reason)[name].append(key);
        });
    });
    return out;
}

void TemplateSeedRecord::recordUpdated(SqliteConnection& connection, const Json& seed, const Plan& plan) {
    QHash<QString, Table> record;
    // Recorded rows the update did not touch stay recorded while they still
    // hold what the template wrote.
    for (auto it = plan.before.begin(); it != plan.before.end(); ++it) {
        const std::optional<SeedTable> table = seedTable(connection, it.key());
        if (!table) continue;
        Table& out = record[it.key()];
        out.columns = it->columns;
        for (auto row = it->prints.begin(); row != it->prints.end(); ++row) {
            if (plan.written.value(it.key()).contains(row.key()) || plan.skips(it.key(), row.key())) continue;
            if (rowPrint(connection, it.key(), table->key, row.key(), it->columns) == row.value())
                out.prints.insert(row.key(), row.value());
        }
    }
    forEachSeedSection(connection, seed, [&](const QString& name, const SeedTable& table, const Json& rows) {
        Table& out = record[name];
        const QStringList columns = seedUnion(out.columns, seedWrittenColumns(rows, table));
        if (columns != out.columns) {
            // A wider column set: the kept prints are taken again over it.
            for (auto row = out.prints.begin(); row != out.prints.end(); ++row)
                row.value() = rowPrint(connection, name, table.key, row.key(), columns).value_or(QString());
            out.columns = columns;
        }
        for (const QString& key : plan.written.value(name)) {
            if (const auto print = rowPrint(connection, name, table.key, key, out.columns))
                out.prints.insert(key, *print);
        }
    });
    write(connection, record);
}
