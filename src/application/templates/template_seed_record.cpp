#include "application/templates/template_seed_record.h"

#include "application/templates/canonical_json.h"
#include "core/utils/fnv64.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_statement.h"
#include "data/sqlite/table_schema.h"
#include "core/utils/bounded_json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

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
    // Member names seen so far, as the rows hold them: each is looked up
    // among the table's columns once.
    std::unordered_set<std::string> seen;
    for (const Json& row : rows) {
        if (!row.is_object()) continue;
        for (auto member = row.begin(); member != row.end(); ++member) {
            if (!seen.insert(member.key()).second) continue;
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

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

// The fingerprints of one seed table's records: per column set, one
// statement prepared the first time the set is read and rewound after each
// record. A fingerprint is the FNV-1a hash of the canonical JSON array of
// the record's values as read (integers and reals as numbers, texts as
// strings, blobs as their base64 text, null), written straight from the
// statement's columns.
class SeedRowPrints {
public:
    SeedRowPrints(SqliteConnection& connection, const QString& table, const QString& keyColumn)
        : m_connection(connection), m_table(quoteIdentifier(table)), m_key(quoteIdentifier(keyColumn)) {}

    // The fingerprint of the record's `columns` (of its key when none),
    // none when no record has the key. The key is bound as text: an integer
    // key column compares it as a number.
    std::optional<QString> print(const QString& key, const QStringList& columns) {
        const QByteArray utf8 = key.toUtf8();
        if (!printInto(std::string_view(utf8.constData(), std::size_t(utf8.size())), columns)) return std::nullopt;
        return QString::fromLatin1(m_hex, static_cast<qsizetype>(m_hexLength));
    }

    // The same for a key given as UTF-8; the fingerprint is left in hex().
    bool printInto(std::string_view key, const QStringList& columns) {
        SqliteStatement& statement = statementFor(columns);
        const SqliteStatement::ResetGuard rewind(statement);
        sqlite3_stmt* stmt = statement.handle();
        sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
        if (!statement.step()) return false;
        m_text.clear();
        m_text += '[';
        const int count = sqlite3_column_count(stmt);
        for (int i = 0; i < count; ++i) {
            if (i > 0) m_text += ',';
            appendValue(stmt, i);
        }
        m_text += ']';
        Fnv64 hash;
        hash.addUtf8(m_text);
        m_hexLength = Fnv64::writeHex(hash.value(), m_hex);
        return true;
    }
    std::string_view hex() const { return {m_hex, m_hexLength}; }

private:
    SqliteStatement& statementFor(const QStringList& columns) {
        std::unique_ptr<SqliteStatement>& statement = m_statements[columns];
        if (!statement) {
            QStringList quoted;
            for (const QString& column : columns) quoted.append(quoteIdentifier(column));
            if (quoted.isEmpty()) quoted.append(m_key);
            const QString sql = QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                QStringLiteral(" FROM ") + m_table + QStringLiteral(" WHERE ") + m_key +
                                QStringLiteral(" = ? LIMIT 1");
            statement = std::make_unique<SqliteStatement>(m_connection.handle(), sql.toUtf8());
        }
        return *statement;
    }

    void appendValue(sqlite3_stmt* stmt, int column) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: CanonicalJson::append(Json(std::int64_t(sqlite3_column_int64(stmt, column))), m_text); return;
        case SQLITE_FLOAT: CanonicalJson::append(Json(sqlite3_column_double(stmt, column)), m_text); return;
        case SQLITE_TEXT: {
            const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                        std::size_t(sqlite3_column_bytes(stmt, column)));
            // Read as the program reads texts: through its UTF-16 strings,
            // which a non-ASCII text may not pass unchanged.
            if (isAscii(text)) {
                CanonicalJson::appendString(text, m_text);
            } else {
                CanonicalJson::appendString(
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString(), m_text);
            }
            return;
        }
        case SQLITE_BLOB: {
            const int size = sqlite3_column_bytes(stmt, column);
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            CanonicalJson::appendString(QByteArray(data, size).toBase64().toStdString(), m_text);
            return;
        }
        default: m_text += "null"; return;
        }
    }

    SqliteConnection& m_connection;
    QString m_table;
    QString m_key;
    std::map<QStringList, std::unique_ptr<SqliteStatement>> m_statements;
    std::string m_text;
    char m_hex[Fnv64::kHexCapacity] = {};
    std::size_t m_hexLength = 0;
};

// TemplateSeedRecord::keyText's UTF-8, without the trip through a QString
// where the text is ASCII.
std::string seedKeyUtf8(const Json& value) {
    std::string out = value.is_string() ? value.get_ref<const std::string&>()
                      : value.is_null() ? std::string("null")
                                        : CanonicalJson::encode(value);
    if (!isAscii(out)) out = TemplateSeedRecord::keyText(value).toStdString();
    return out;
}

// One read transaction over a run of point reads where the caller holds
// none: each read then skips taking and dropping the file's read lock,
// which otherwise costs more than the read.
class SeedReadTransaction {
public:
    explicit SeedReadTransaction(SqliteConnection& connection)
        : m_connection(connection), m_owned(!connection.inTransaction()) {
        if (m_owned) m_connection.execute(QStringLiteral("BEGIN;"));
    }
    ~SeedReadTransaction() {
        if (!m_owned || !m_connection.inTransaction()) return;
        try {
            m_connection.execute(QStringLiteral("COMMIT;"));
        } catch (...) {
            try {
                m_connection.execute(QStringLiteral("ROLLBACK;"));
            } catch (...) {
            }
        }
    }
    SeedReadTransaction(const SeedReadTransaction&) = delete;
    SeedReadTransaction& operator=(const SeedReadTransaction&) = delete;

private:
    SqliteConnection& m_connection;
    bool m_owned;
};

void appendTextOf(const QString& text, std::string& out) { CanonicalJson::appendString(text.toStdString(), out); }

// Opens one table's entry of the stored record: its name, its columns and
// the opening of its rows.
void openRecordTable(const QString& name, const QStringList& columns, std::string& out) {
    if (out.size() > 1) out += ',';
    appendTextOf(name, out);
    out += ":{\"columns\":[";
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0) out += ',';
        appendTextOf(columns[i], out);
    }
    out += "],\"rows\":{";
}

// Bound as the UTF-8 it is written in: the record of a large seed runs to
// megabytes.
void storeRecord(SqliteConnection& connection, const std::string& text) {
    SqliteStatement statement(connection.handle(), "INSERT INTO app_meta(key, value) VALUES(?, ?) "
                                                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    const QByteArray key = TemplateSeedRecord::kAppMetaKey.toUtf8();
    sqlite3_bind_text64(statement.handle(), 1, key.constData(), std::uint64_t(key.size()), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(statement.handle(), 2, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    statement.run();
}

QStringList seedUnion(QStringList columns, const QStringList& more) {
    for (const QString& column : more)
        if (!columns.contains(column)) columns.append(column);
    return columns;
}

}  // namespace

const QString TemplateSeedRecord::kAppMetaKey = QStringLiteral("template_seed_rows");

bool TemplateSeedRecord::Plan::skips(const QString& table, const QString& key) const {
    const auto keys = kept.constFind(table);
    return keys != kept.constEnd() && keys->contains(key);
}

int TemplateSeedRecord::Plan::skippedCount() const {
    int count = 0;
    for (const QHash<QString, QStringList>* reason : {&userRecords, &edited, &noRecord})
        for (const QStringList& keys : *reason) count += int(keys.size());
    return count;
}

QString TemplateSeedRecord::keyText(const Json& value) { return CanonicalJson::textForm(value); }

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
    // Written straight as text: a JSON object built member by member keeps
    // its members sorted and moves them on every insert, which over a large
    // seed costs more than the rows themselves.
    std::string text = "{";
    for (auto table = record.begin(); table != record.end(); ++table) {
        openRecordTable(table.key(), table->columns, text);
        bool first = true;
        for (auto row = table->prints.begin(); row != table->prints.end(); ++row) {
            if (!first) text += ',';
            first = false;
            appendTextOf(row.key(), text);
            text += ':';
            appendTextOf(row.value(), text);
        }
        text += "}}";
    }
    text += '}';
    storeRecord(connection, text);
}

void TemplateSeedRecord::recordInstalled(SqliteConnection& connection, const Json& seed) {
    // Every seed row of a new database is the template's: the record is
    // written as the rows are read back, in seed order.
    std::string text = "{";
    std::size_t rowCount = 0;
    if (seed.is_object())
        for (const Json& rows : seed) rowCount += rows.is_array() ? rows.size() : 0;
    text.reserve(64 + rowCount * 40);
    forEachSeedSection(connection, seed, [&](const QString& name, const SeedTable& table, const Json& rows) {
        const QStringList columns = seedWrittenColumns(rows, table);
        openRecordTable(name, columns, text);
        SeedRowPrints prints(connection, name, table.key);
        const std::string keyColumn = table.key.toStdString();
        bool first = true;
        for (const Json& row : rows) {
            if (!row.is_object()) continue;
            const auto keyMember = row.find(keyColumn);
            if (keyMember == row.end()) continue;
            const std::string key = seedKeyUtf8(*keyMember);
            if (!prints.printInto(key, columns)) continue;
            if (!first) text += ',';
            first = false;
            CanonicalJson::appendString(key, text);
            text += ":\"";
            text += prints.hex();
            text += '"';
        }
        text += "}}";
    });
    text += '}';
    storeRecord(connection, text);
}

TemplateSeedRecord::Plan TemplateSeedRecord::plan(SqliteConnection& connection, const Json& seed) {
    const SeedReadTransaction reads(connection);
    Plan out;
    const std::optional<QHash<QString, Table>> stored = read(connection);
    out.unrecorded = !stored.has_value();
    if (stored) out.before = *stored;
    forEachSeedSection(connection, seed, [&](const QString& name, const SeedTable& table, const Json& rows) {
        const Table recorded = out.before.value(name);
        SeedRowPrints prints(connection, name, table.key);
        QSet<QString>& written = out.written[name];
        forEachSeedRow(rows, table, [&](const QString& key, const Json& row) {
            // One read tells whether the record exists and, for a recorded
            // one, what it holds.
            const auto recordedPrint = recorded.prints.constFind(key);
            const bool isRecorded = recordedPrint != recorded.prints.constEnd();
            const std::optional<QString> now =
                prints.print(key, isRecorded ? recorded.columns : QStringList());
            if (!now) {
                written.insert(key);  // absent: inserted
                return;
            }
            if (!seedRowUpdates(row, table)) return;
            QHash<QString, QStringList>* reason = nullptr;
            if (out.unrecorded) {
                reason = &out.noRecord;
            } else if (!isRecorded) {
                reason = &out.userRecords;
            } else if (*now != *recordedPrint) {
                reason = &out.edited;
            }
            if (!reason) {
                written.insert(key);
                return;
            }
            if (!out.tables.contains(name)) out.tables.append(name);
            (*reason)[name].append(key);
            out.kept[name].insert(key);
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
        const QSet<QString> written = plan.written.value(it.key());
        SeedRowPrints prints(connection, it.key(), table->key);
        for (auto row = it->prints.begin(); row != it->prints.end(); ++row) {
            if (written.contains(row.key()) || plan.skips(it.key(), row.key())) continue;
            if (prints.print(row.key(), it->columns) == row.value()) out.prints.insert(row.key(), row.value());
        }
    }
    forEachSeedSection(connection, seed, [&](const QString& name, const SeedTable& table, const Json& rows) {
        Table& out = record[name];
        SeedRowPrints prints(connection, name, table.key);
        const QStringList columns = seedUnion(out.columns, seedWrittenColumns(rows, table));
        if (columns != out.columns) {
            // A wider column set: the kept prints are taken again over it.
            for (auto row = out.prints.begin(); row != out.prints.end(); ++row)
                row.value() = prints.print(row.key(), columns).value_or(QString());
            out.columns = columns;
        }
        for (const QString& key : plan.written.value(name)) {
            if (const auto print = prints.print(key, out.columns)) out.prints.insert(key, *print);
        }
    });
    write(connection, record);
}
