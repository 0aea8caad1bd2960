/*
 * Builds SQLite tables from a dump's JSON structure, fills them from the staged rows and compares
 * the result with the dump's manifest. The tables have to exist before insertDumpSection() runs,
 * since its statements are prepared against them, and validateDumpManifest() counts what is
 * stored, so it belongs after the inserts. The function made by setAsideInto() links the two: it
 * collects rows that SQLite refused and counts them per table, and the validation subtracts those
 * counts from the expected ones. Structure entries without a usable name are passed over
 * throughout.
 */
#include "application/cloud/cloud_dump_schema.h"

#include "application/application_log_category.h"
#include "application/builder/new_db_work.h"
#include "data/db/db_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"

#include <QSet>

#include <sqlite3.h>

#include <map>
#include <memory>

namespace {

// One prepared INSERT of a table and column set, over the columns of the
// set the table has: `bound` gives, in the statement's order, the position
// of each bound value in the row. A column the table lacks is left out; a
// set without any of its columns has no statement (`skipped`). A table the
// database lacks (no known columns) fails the prepare with SQLite's "no such
// table": the dump does not match its own structure.
struct DumpInsertStatement {
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    std::unique_ptr<sqlite3_stmt, Finalize> stmt;
    QString sql;
    std::vector<qsizetype> bound;
    bool skipped = false;

    // `bound` and `quoted` grow together, so entry n of `bound` feeds the nth question mark. For
    // the columns id, Name, NAME the last two share a slot: the statement lists "id" and "Name",
    // and `bound` ends as 0, 2, which takes the value of NAME.
    void prepare(sqlite3* handle, const QString& table, const QStringList& columns, const QSet<QString>& known,
                 QStringList& ignored) {
        // A name given twice takes its last value, as a decoded object would.
        QHash<QString, qsizetype> slot;
        QStringList quoted;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // SQLite ignores ASCII case in column names, so both the lookup in `known` and the
            // test for repeats use the lower-cased name.
            const QString folded = columns.at(i).toLower();
            // An empty `known` lets every column through, so that the prepare below is reached and
            // reports the missing table.
            if (!known.isEmpty() && !known.contains(folded)) {
                ignored << columns.at(i);
                continue;
            }
            const auto it = slot.constFind(folded);
            if (it != slot.cend()) {
                bound[size_t(it.value())] = i;
                continue;
            }
            slot.insert(folded, qsizetype(bound.size()));
            bound.push_back(i);
            quoted << quoteIdentifier(columns.at(i));
        }
        if (bound.empty()) {
            skipped = true;
            return;
        }
        sql = QStringLiteral("INSERT INTO ") + quoteIdentifier(table) + QStringLiteral(" (") +
              quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
              QStringList(quoted.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &raw, nullptr);
        // Ownership passes to `stmt` before the result is tested; after a failed prepare SQLite
        // gives back a null pointer, which the reset takes as well.
        stmt.reset(raw);
        if (rc != SQLITE_OK) throw SqliteException::fromConnection(handle, rc, sql);
    }

    void run(sqlite3* handle, const std::vector<CloudDumpRows::Value>& values) {
        using Kind = CloudDumpRows::Value::Kind;
        sqlite3_stmt* s = stmt.get();
        // SQLite numbers parameters from 1, while `bound` holds row positions counted from 0.
        int index = 1;
        for (const qsizetype at : bound) {
            const CloudDumpRows::Value& v = values[size_t(at)];
            switch (v.kind) {
            case Kind::null:
                sqlite3_bind_null(s, index);
                break;
            case Kind::integer:
                sqlite3_bind_int64(s, index, v.integer);
                break;
            case Kind::real:
                sqlite3_bind_double(s, index, v.real);
                break;
            case Kind::text:
                // SQLITE_STATIC makes SQLite use the bytes in place instead of copying them. They
                // belong to the chunk being visited, so the statement has to be stepped and its
                // bindings cleared before this call returns.
                sqlite3_bind_text64(s, index, v.bytes, sqlite3_uint64(v.size), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case Kind::blob:
                sqlite3_bind_blob64(s, index, v.bytes, sqlite3_uint64(v.size), SQLITE_STATIC);
                break;
            }
            ++index;
        }
        const int rc = sqlite3_step(s);
        // The statement is reset and its bindings dropped whatever the step answered, so a refused
        // row leaves it ready for the next one and no pointer into the chunk stays behind. The
        // step's own result is tested only afterwards.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE) throw SqliteException::fromConnection(handle, rc, sql);
    }
};

// The lower-cased column names of a table, empty when there is no such table.
QSet<QString> dumpTableColumns(SqliteConnection& connection, const QString& table) {
    QSet<QString> names;
    for (const SqlRow& row : connection.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        names.insert(row.at(0).toText().toLower());
    return names;
}

// A string is given without the quotes dump() would add, null becomes an empty text, and anything
// else its JSON text, such as 5 or true.
QString dumpJsonText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

// Anything but an object with a `name` gives an empty text, which the callers take as a sign to
// pass the entry over.
QString dumpMemberName(const nlohmann::ordered_json& object) {
    if (!object.is_object()) return {};
    const auto it = object.find("name");
    return it == object.end() ? QString() : dumpJsonText(*it);
}

// Copies the value out of its chunk, so the result may outlive the visit. JSON has no type for
// bytes, so a blob becomes Base64 text.
nlohmann::ordered_json dumpValueJson(const CloudDumpRows::Value& v) {
    using Kind = CloudDumpRows::Value::Kind;
    switch (v.kind) {
    case Kind::null: return nullptr;
    case Kind::integer: return v.integer;
    case Kind::real: return v.real;
    case Kind::text: return std::string(v.bytes, size_t(v.size));
    case Kind::blob: return QByteArray(v.bytes, v.size).toBase64().toStdString();
    }
    return nullptr;
}

// A flag that is missing or not a boolean matches neither true nor false. A column without
// `nullable` therefore gets no NOT NULL, and a `pk` given as 1 does not make a key.
bool dumpFlagIsExactly(const nlohmann::ordered_json& object, const char* key, bool wanted) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>() == wanted;
}

}  // namespace

// The parts are looked for anywhere in the word and the first match decides: bigint gives INTEGER,
// double precision gives REAL, timestamp and jsonb give TEXT. An empty or unknown word falls
// through to TEXT.
QString CloudDumpSchema::sqliteTypeFor(const QString& typeWord, bool blobAsText) {
    const QString word = typeWord.toLower();
    const auto has = [&](const char* part) { return word.contains(QLatin1String(part)); };
    if (has("int") || has("bool")) return QStringLiteral("INTEGER");
    if (has("real") || has("double") || has("numeric")) return QStringLiteral("REAL");
    if (has("date") || has("time") || has("json")) return QStringLiteral("TEXT");
    if (has("blob") || has("bytea")) return blobAsText ? QStringLiteral("TEXT") : QStringLiteral("BLOB");
    return QStringLiteral("TEXT");
}

QString CloudDumpSchema::sqliteCreateTableSql(const QString& tableName, const Json& columns, bool blobAsText) {
    // The keys are gathered in a pass of their own because their number decides the form: a single
    // key is marked at its column, while two or more, say a and b, need a closing PRIMARY KEY
    // ("a", "b").
    QStringList keys;
    if (columns.is_array()) {
        for (const Json& c : columns) {
            const QString name = dumpMemberName(c);
            if (!name.isEmpty() && dumpFlagIsExactly(c, "pk", true)) keys << name;
        }
    }
    QStringList entries;
    if (columns.is_array()) {
        for (const Json& c : columns) {
            const QString name = dumpMemberName(c);
            if (name.isEmpty()) continue;
            // A name that is not empty proves that the entry is an object, so looking up its
            // members is valid from here on.
            const auto type = c.find("type");
            QString entry = quoteIdentifier(name) + QLatin1Char(' ') +
                            sqliteTypeFor(type == c.end() ? QString() : dumpJsonText(*type), blobAsText);
            const bool isKey = dumpFlagIsExactly(c, "pk", true);
            // With the type INTEGER this inline form makes the column an alias of SQLite's rowid,
            // which accepts integers only.
            if (isKey && keys.size() <= 1) entry += QStringLiteral(" PRIMARY KEY");
            if (!isKey && dumpFlagIsExactly(c, "unique", true)) entry += QStringLiteral(" UNIQUE");
            if (!isKey && dumpFlagIsExactly(c, "nullable", false)) entry += QStringLiteral(" NOT NULL");
            entries << entry;
        }
    }
    if (keys.size() >= 2) {
        QStringList quoted;
        for (const QString& k : keys) quoted << quoteIdentifier(k);
        entries << QStringLiteral("PRIMARY KEY (") + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // A table that already exists stays as it is, even if its columns differ from the dump's;
    // insertDumpSection() then leaves out the columns it lacks.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(tableName) + QStringLiteral(" (") +
           entries.join(QStringLiteral(", ")) + QStringLiteral(");");
}

void CloudDumpSchema::createTables(DbExecutor& db, const Json& tables, bool blobAsText) {
    if (!tables.is_array()) return;
    for (const Json& table : tables) {
        const QString name = dumpMemberName(table);
        if (name.isEmpty()) continue;
        const auto columns = table.find("columns");
        db.rawUpdate(sqliteCreateTableSql(name, columns == table.end() ? Json::array() : *columns, blobAsText));
    }
}

// Visits the rows in arrival order and runs one prepared INSERT for each that is not filtered out.
// Without `refused` the first failing row ends the import with its exception; with it, a row for
// which `refused` answers true is passed over and the loop goes on. No transaction is opened here,
// so rows inserted before an exception are for the caller to roll back.
void CloudDumpSchema::insertDumpSection(SqliteConnection& connection, const CloudDumpRows& rows,
                                        CloudDumpRows::Section section, bool keepRuntimeKeys,
                                        const std::function<void()>& beforeRow, const RowRefused& refused,
                                        const std::function<void(const QString&)>& note) {
    using Value = CloudDumpRows::Value;
    sqlite3* handle = connection.handle();
    // One statement per table and column set, finalized on every path.
    // Column sets are stable objects of the staging store, so their address
    // identifies them.
    std::map<std::pair<QString, const QStringList*>, DumpInsertStatement> statements;
    // The table of the last row, held by value: the visitor's name lives
    // only as long as its chunk.
    QString lastTable;
    const QStringList* lastColumns = nullptr;
    // Points into `statements`; a std::map does not move its entries when others are added, so the
    // pointer holds across rows.
    DumpInsertStatement* current = nullptr;
    // The columns of each table met, read once.
    QHash<QString, QSet<QString>> tableColumns;
    const auto say = [&note](const QString& line) {
        if (note)
            note(line);
        else
            qCInfo(lcApplication).noquote() << line;
    };
    rows.forEachRaw(section, [&](const QString& table, const QStringList& columns, const std::vector<Value>& values) {
        // Called before any filter, so it also runs for rows that are then left out.
        if (beforeRow) beforeRow();
        // With keepRuntimeKeys the dump's own rows for such keys are dropped, so the values this
        // database holds under them stay untouched: a row with the key cloud_last_seq is left out,
        // other keys go in.
        if (keepRuntimeKeys && table == QLatin1String("app_meta")) {
            const qsizetype keyAt = columns.indexOf(QLatin1String("key"));
            if (keyAt >= 0) {
                // A key of another kind, or null, gives an empty text, which is no runtime key, so
                // the row goes on to the insert.
                const Value& key = values[size_t(keyAt)];
                const QString text = key.kind == Value::Kind::text ? QString::fromUtf8(key.bytes, key.size)
                                     : key.kind == Value::Kind::integer ? QString::number(key.integer)
                                                                        : QString();
                if (isCloudRuntimeKey(text)) return;
            }
        }
        // Neighbouring rows mostly share table and column set, and then the map lookup is spared.
        if (current == nullptr || lastColumns != &columns || lastTable != table) {
            DumpInsertStatement& statement = statements[{table, &columns}];
            // A fresh map entry has neither a statement nor the skipped mark; either one shows
            // that the set was prepared before, which also keeps the notes below from repeating.
            if (!statement.stmt && !statement.skipped) {
                auto known = tableColumns.constFind(table);
                if (known == tableColumns.cend()) known = tableColumns.insert(table, dumpTableColumns(connection, table));
                QStringList ignored;
                statement.prepare(handle, table, columns, *known, ignored);
                // The cloud may still send what its structure no longer has:
                // such values are left out, said once per table and column set.
                if (statement.skipped)
                    say(QStringLiteral("dump: rows without a column of the structure ignored table=") + table +
                        QStringLiteral(" columns=") + ignored.join(QLatin1Char(',')));
                else if (!ignored.isEmpty())
                    say(QStringLiteral("dump: columns not in the structure ignored table=") + table +
                        QStringLiteral(" columns=") + ignored.join(QLatin1Char(',')));
            }
            current = &statement;
            lastColumns = &columns;
            lastTable = table;
        }
        if (current->skipped) return;
        if (!refused) {
            current->run(handle, values);
            return;
        }
        try {
            current->run(handle, values);
        } catch (const SqliteException& error) {
            // A failing constraint ends only this statement; the transaction
            // around the import goes on.
            if (!refused(table, columns, values, error)) throw;
        }
    });
}

// The returned function holds references to `rows` and `counts`, so both must outlive it.
CloudDumpSchema::RowRefused CloudDumpSchema::setAsideInto(std::vector<SetAsideRow>& rows,
                                                          QHash<QString, qint64>& counts) {
    return [&rows, &counts](const QString& table, const QStringList& columns,
                            const std::vector<CloudDumpRows::Value>& values, const SqliteException& error) {
        // Only faults of the row itself are set aside: a broken constraint, or a value of the
        // wrong type for an integer primary key. For other errors, such as a full disk, the answer
        // false makes insertDumpSection() throw the original exception again.
        if (error.primaryCode() != SQLITE_CONSTRAINT && error.primaryCode() != SQLITE_MISMATCH) return false;
        const qsizetype idAt = columns.indexOf(QLatin1String("id"));
        // A row without an `id` column could not be identified later, so its error ends the
        // import.
        if (idAt < 0) return false;
        SetAsideRow row{table, dumpValueJson(values[size_t(idAt)]), Json::object(), error.sqliteMessage()};
        // Takes all columns of the row, also those the insert left out because the table lacks
        // them.
        for (qsizetype i = 0; i < columns.size(); ++i)
            row.data[columns.at(i).toStdString()] = dumpValueJson(values[size_t(i)]);
        rows.push_back(std::move(row));
        ++counts[table];
        return true;
    };
}

// Returns one text per difference. An empty list means that none was found, or that the manifest
// has no `tables` array to compare with.
QStringList CloudDumpSchema::validateDumpManifest(DbExecutor& db, const Json& manifest,
                                                  const QHash<QString, qint64>& setAside) {
    QStringList problems;
    if (!manifest.is_object()) return problems;
    const auto tables = manifest.find("tables");
    if (tables == manifest.end() || !tables->is_array()) return problems;
    for (const Json& entry : *tables) {
        const QString name = dumpMemberName(entry);
        if (name.isEmpty()) continue;
        const auto schema = db.schemaOf(name);
        if (!schema->exists() || schema->ordinaryColumnNames().isEmpty()) {
            problems << QStringLiteral("Missing table \"%1\"").arg(name);
            continue;
        }
        const auto listed = entry.find("columns");
        if (listed != entry.end() && listed->is_array()) {
            QSet<QString> seen;
            for (const Json& c : *listed) {
                const QString column = dumpJsonText(c);
                // A column listed twice is checked once, so it cannot be reported twice.
                if (column.isEmpty() || seen.contains(column)) continue;
                seen.insert(column);
                if (!schema->ordinaryColumnNames().contains(column))
                    problems << QStringLiteral("Missing column \"%1\" in \"%2\"").arg(column, name);
            }
        }
        const SqlRows counted = db.rawQuery(QStringLiteral("SELECT COUNT(*) AS c FROM ") + quoteIdentifier(name));
        const qint64 got = counted.empty() ? 0 : counted.front().at(0).toInteger().value_or(0);
        const auto rowCount = entry.find("row_count");
        // A missing or non-numeric row_count stands for 0, so such a table is expected to be
        // empty.
        qint64 expected = 0;
        if (rowCount != entry.end() && rowCount->is_number()) expected = rowCount->get<qint64>();
        // With a row_count of 100 and 3 rows set aside, 97 stored rows are correct.
        expected -= setAside.value(name);
        if (got != expected)
            problems << QStringLiteral("Row count mismatch for \"%1\": expected %2, got %3")
                            .arg(name, QString::number(expected), QString::number(got));
        // Tested only after a table has been counted, so one table's missing columns, or a run of
        // missing tables, can carry the list past 20.
        if (problems.size() >= 20) break;
    }
    return problems;
}

// The prefix test alone settles all names starting with cloud_; the list is what adds the others,
// such as db_title and last_entity_key.
bool CloudDumpSchema::isCloudRuntimeKey(const QString& key) {
    static const QSet<QString> listed = {
        QStringLiteral("db_title"),
        QStringLiteral("db_id"),
        QStringLiteral("cloud_db_name"),
        QStringLiteral("cloud_instance_uid"),
        QStringLiteral("cloud_last_seq"),
        QStringLiteral("cloud_sync_state"),
        QStringLiteral("cloud_sync_reason"),
        QStringLiteral("cloud_sync_detail"),
        QStringLiteral("cloud_sync_at"),
        QStringLiteral("cloud_write_blocked"),
        QStringLiteral("cloud_write_block_reason"),
        QStringLiteral("cloud_pending_count"),
        QStringLiteral("last_entity_key"),
        QStringLiteral("builder_last_entity_key"),
    };
    // Blanks around the key and its case do not matter: " Cloud_X " counts as a runtime key too.
    const QString k = key.trimmed().toLower();
    return listed.contains(k) || k.startsWith(QLatin1String("cloud_"));
}

void CloudDumpSchema::ensureAppSchema(DbExecutor& db) {
    MetaRepo(db).ensureSchema();
    MetaRepo(db).ensureAppMeta();
    builder::NewDbWork::ensurePresetSchema(db);
    SyncLogStore(db).ensureSchema(false);
}

// Shows at most three problems, so a message stays short: of five, the last two are dropped
// without a mark. With none, the prefix stands alone.
QString CloudDumpSchema::firstProblems(const QString& prefix, const QStringList& problems) {
    return prefix + problems.mid(0, 3).join(QStringLiteral("; "));
}
