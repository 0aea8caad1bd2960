// A template structure update that upserts 100k seed rows (10 tables of 10k,
// every row already present from the installed version, each with new
// values) into an encrypted database, beside raw SQLCipher doing the same
// work: the backup (a new file under the application key, the online backup
// of every page, integrity_check) and the same upserts, values bound from the
// same JSON with one prepared statement per table, in one transaction. The
// update's own extra work (its checks, the metadata capture and replace, the
// identity and the log) is inside our side's time only. A second figure,
// "ratio_vs_upserts", sets our whole update against the raw upserts alone.

#include "application/db/db_session.h"
#include "application/templates/template_seed_record.h"
#include "application/templates/template_update_messages.h"
#include "application/templates/template_update_service.h"
#include "application/templates/template_version_payload.h"
#include "bench_support.h"
#include "core/config/db_key.h"
#include "data/sqlite/sqlite_db.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The tables are stock_0 to stock_9. The check at the end of the benchmark names stock_9
// literally, so it has to follow a change of this count.
constexpr int kUpdateBenchTables = 10;
constexpr int kUpdateBenchRowsPerTable = 10000;

std::string updateBenchTable(int table) { return "stock_" + std::to_string(table); }

// The version shifts name, qty and price, and leaves id and note alone. Row 3 is "Item 3 v1", 4,
// 1.75 in version 1 and "Item 3 v2", 5, 2.75 in version 2, with a null note in both.
Json updateBenchSeed(int version) {
    Json seed = Json::object();
    for (int t = 0; t < kUpdateBenchTables; ++t) {
        Json rows = Json::array();
        for (int r = 1; r <= kUpdateBenchRowsPerTable; ++r) {
            // The members must be added in the order id, name, qty, price, note:
            // updateBenchRawUpserts binds them by position, and the ordered JSON type keeps this
            // order.
            Json row = Json::object();
            row["id"] = r;
            row["name"] = "Item " + std::to_string(r) + " v" + std::to_string(version);
            row["qty"] = (r + version) % 50;
            // The factor 0.25 makes each price a floating-point number, even a whole one such as
            // 3.0 for row 4 of version 2, so the raw side binds it as a double.
            row["price"] = r * 0.25 + version;
            // Every third row has a null note, so both sides also write nulls.
            row["note"] = r % 3 == 0 ? Json() : Json("Note for row " + std::to_string(r));
            rows.push_back(std::move(row));
        }
        seed[updateBenchTable(t)] = std::move(rows);
    }
    return seed;
}

TemplateVersionPayload updateBenchPayload() {
    TemplateVersionPayload payload;
    payload.item.templateUid = QStringLiteral("stock");
    payload.item.name = QStringLiteral("Stock");
    payload.versionItem.version = QStringLiteral("2.0.0");
    // The value fp-1 in from_template_fingerprint is the template_fingerprint that
    // updateBenchInstalled stores in app_meta, and the family uid matches too, so this payload
    // describes a step from that very database.
    payload.manifest = Json::parse(R"({"template_family_uid":"stock","meta_manifest_version":1,
        "meta_payload_complete":true,"replaceable_meta_tables":["meta_entity","meta_field"],
        "from_template_fingerprint":"fp-1","schema_fingerprint":"s-2","meta_fingerprint":"m-2",
        "seed_fingerprint":"d-2","template_fingerprint":"fp-2"})");
    Json tables = Json::parse(R"([
        {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},{"name":"value","type":"text","nullable":true}]},
        {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},{"name":"table_name","type":"text"}]},
        {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                        {"name":"name","type":"text"}]}])");
    payload.meta = Json::object();
    payload.meta["meta_entity"] = Json::array();
    payload.meta["meta_field"] = Json::array();
    // The ids run on across the tables because id is the primary key of meta_field: stock_0 gets 1
    // to 5, stock_1 gets 6 to 10, stock_9 gets 46 to 50.
    int fieldId = 0;
    for (int t = 0; t < kUpdateBenchTables; ++t) {
        const std::string name = updateBenchTable(t);
        // These columns have to agree with the CREATE TABLE in updateBenchInstalled, down to name
        // being the one column besides the key that is not nullable.
        tables.push_back(Json::parse(R"({"columns":[{"name":"id","type":"integer","pk":true},{"name":"name","type":"text"},
            {"name":"qty","type":"integer","nullable":true},{"name":"price","type":"real","nullable":true},
            {"name":"note","type":"text","nullable":true}]})"));
        tables.back()["name"] = name;
        // The JSON library reads a braced list of pairs that each begin with a string as an
        // object, so this appends one row with two members.
        payload.meta["meta_entity"].push_back({{"entity_key", name}, {"table_name", name}});
        for (const char* column : {"id", "name", "qty", "price", "note"}) {
            payload.meta["meta_field"].push_back({{"id", ++fieldId}, {"entity_key", name}, {"name", column}});
        }
    }
    // By the same rule the single pair becomes an object whose one member, tables, holds the
    // array.
    payload.schema = {{"tables", std::move(tables)}};
    payload.seed = updateBenchSeed(2);
    return payload;
}

// The installed version 1: the same tables, metadata and 100k rows, with the
// record of its seed rows an install leaves (so the update writes every seed
// row, as it does over a database the template installed), closed with its
// log checkpointed so each copy starts alike.
void updateBenchInstalled(const QString& path) {
    const std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
    sqlite3* handle = db->connection()->handle();
    // One transaction covers the tables, the rows and the seed record, so the 100k inserts share a
    // single commit.
    bench::rawExec(handle, "BEGIN");
    bench::rawExec(handle, "CREATE TABLE app_meta(key TEXT PRIMARY KEY, value TEXT)");
    bench::rawExec(handle, "CREATE TABLE meta_entity(entity_key TEXT PRIMARY KEY, table_name TEXT)");
    bench::rawExec(handle, "CREATE TABLE meta_field(id INTEGER PRIMARY KEY, entity_key TEXT, name TEXT)");
    bench::rawExec(handle, "INSERT INTO app_meta VALUES('template_uid','stock'),('template_family_uid','stock'),"
                           "('template_version','1.0.0'),('template_fingerprint','fp-1'),('schema_version','2')");
    for (int t = 0; t < kUpdateBenchTables; ++t) {
        const std::string create = "CREATE TABLE \"" + updateBenchTable(t) +
                                   "\"(id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER, price REAL, note TEXT)";
        bench::rawExec(handle, create.c_str());
    }
    const Json seed = updateBenchSeed(1);
    for (auto section = seed.begin(); section != seed.end(); ++section) {
        sqlite3_stmt* insert = nullptr;
        const std::string sql = "INSERT INTO \"" + section.key() + "\" VALUES(?,?,?,?,?)";
        sqlite3_prepare_v2(handle, sql.c_str(), -1, &insert, nullptr);
        for (const Json& row : *section) {
            sqlite3_bind_int64(insert, 1, row["id"].get<std::int64_t>());
            // A reference is taken, not a copy, because SQLITE_STATIC tells SQLite to use the
            // bytes where they lie. They belong to seed, which stays unchanged until after the
            // step.
            const std::string& name = row["name"].get_ref<const std::string&>();
            sqlite3_bind_text64(insert, 2, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_int64(insert, 3, row["qty"].get<std::int64_t>());
            sqlite3_bind_double(insert, 4, row["price"].get<double>());
            // A reset keeps the old bindings, so a null note is bound explicitly; otherwise row 3
            // would be stored with the note of row 2.
            if (row["note"].is_null()) {
                sqlite3_bind_null(insert, 5);
            } else {
                const std::string& note = row["note"].get_ref<const std::string&>();
                sqlite3_bind_text64(insert, 5, note.data(), note.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    TemplateSeedRecord::recordInstalled(*db->connection(), seed);
    bench::rawExec(handle, "COMMIT");
    // The rounds copy the main database file alone, so pages still in the write-ahead log would be
    // missing from the copies. The checkpoint therefore comes after the commit and before the
    // close.
    bench::settleWal(handle);
    db->dispose();
}

// The raw side: one prepared upsert per table, every value bound from the
// JSON, in one IMMEDIATE transaction.
void updateBenchRawUpserts(SqliteDb& db, const Json& seed) {
    sqlite3* handle = db.connection()->handle();
    bench::rawExec(handle, "BEGIN IMMEDIATE");
    for (auto section = seed.begin(); section != seed.end(); ++section) {
        sqlite3_stmt* upsert = nullptr;
        // Each id is already in the table, so each row takes the DO UPDATE branch, where excluded
        // stands for the row that could not be inserted.
        const std::string sql = "INSERT INTO \"" + section.key() +
                                "\" (\"id\", \"name\", \"qty\", \"price\", \"note\") VALUES (?, ?, ?, ?, ?) "
                                "ON CONFLICT(\"id\") DO UPDATE SET \"name\" = excluded.\"name\", \"qty\" = "
                                "excluded.\"qty\", \"price\" = excluded.\"price\", \"note\" = excluded.\"note\"";
        sqlite3_prepare_v2(handle, sql.c_str(), -1, &upsert, nullptr);
        for (const Json& row : *section) {
            // SQLite numbers parameters from 1, so the index is raised before each bind: id goes
            // to 1 and note to 5.
            int index = 0;
            for (auto member = row.begin(); member != row.end(); ++member) {
                const Json& value = member.value();
                ++index;
                if (value.is_null()) {
                    sqlite3_bind_null(upsert, index);
                } else if (value.is_number_integer()) {
                    sqlite3_bind_int64(upsert, index, value.get<std::int64_t>());
                } else if (value.is_number_float()) {
                    sqlite3_bind_double(upsert, index, value.get<double>());
                } else {
                    const std::string& text = value.get_ref<const std::string&>();
                    sqlite3_bind_text64(upsert, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
                }
            }
            // A failed row ends the whole process, so no time is reported for work only partly
            // done.
            if (sqlite3_step(upsert) != SQLITE_DONE) std::abort();
            sqlite3_reset(upsert);
        }
        sqlite3_finalize(upsert);
    }
    bench::rawExec(handle, "COMMIT");
}

// The raw backup: a new encrypted file keyed as the app keys its files, every
// page copied in one step, checked.
void updateBenchRawBackup(sqlite3* source, const QString& path) {
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::abort();
    }
    // The key has to be set before anything else touches the new file; its single quotes are
    // doubled because it stands inside an SQL string literal.
    const std::string key = "PRAGMA key = '" + applicationDbKey().replace(u'\'', QStringLiteral("''")).toStdString() + "'";
    bench::rawExec(target, key.c_str());
    // The target is a new file with nothing to roll back to, so it does without a journal and its
    // extra writes.
    bench::rawExec(target, "PRAGMA journal_mode = OFF");
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    // A page count of -1 copies all that remains in one call, and only SQLITE_DONE means the copy
    // is complete. The finish call reports errors of its own, so its result is tested as well.
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE || sqlite3_backup_finish(backup) != SQLITE_OK) {
        std::abort();
    }
    sqlite3_stmt* check = nullptr;
    // A sound file yields a single row reading "ok"; otherwise the rows describe problems, at most
    // three of them.
    sqlite3_prepare_v2(target, "PRAGMA integrity_check(3)", -1, &check, nullptr);
    if (sqlite3_step(check) != SQLITE_ROW ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok") {
        std::abort();
    }
    // The statement is finalized first because sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(check);
    sqlite3_close(target);
}

// The steady clock never jumps back or forward with the system time, so the differences are true
// durations.
double updateBenchMsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_TemplateUpdateApply(benchmark::State& state) {
    // The payload is built once, outside the loop; both sides read the same seed from it, and
    // making the JSON is in neither time.
    const TemplateVersionPayload payload = updateBenchPayload();
    const TemplateUpdateMessages messages;
    const TemplateUpdateService service;
    bench::ScratchDir dir;
    const QString installed = dir.emptyFile(QStringLiteral("installed.bq"));
    updateBenchInstalled(installed);

    int round = 0;
    // The handles live outside the loop so that the last round's database is still open for the
    // check that follows it.
    std::shared_ptr<SqliteDb> ours;
    std::shared_ptr<SqliteDb> raw;
    QString oursPath;
    const auto fresh = [&](const QString& name) {
        const QString path = dir.path(name);
        // QFile::copy does not overwrite an existing file, so each round needs names not used
        // before, which the round number in the path provides.
        if (!QFile::copy(installed, path)) std::abort();
        return path;
    };
    const auto closeBoth = [&] {
        if (ours) ours->dispose();
        if (raw) raw->dispose();
        ours.reset();
        raw.reset();
    };
    double oursMs = 0;
    double upsertsMs = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        ++round;
        // The databases of the round before are closed here, outside both timed functions, as are
        // the copying and opening below.
        closeBoth();
        // A folder per round: the update writes its backup and log beside
        // the database.
        QDir(dir.path(QString())).mkpath(QStringLiteral("r%1").arg(round));
        oursPath = fresh(QStringLiteral("r%1/ours.bq").arg(round));
        ours = SqliteDb::openEncrypted(oursPath);
        raw = SqliteDb::openEncrypted(fresh(QStringLiteral("r%1/raw.bq").arg(round)));
        const QString rawBackup = dir.path(QStringLiteral("r%1/raw.backup.bq").arg(round));
        timer.run(
            [&] {
                // This clock covers the same apply call that timer.run measures; its sum is kept
                // apart for the second ratio.
                const auto start = std::chrono::steady_clock::now();
                service.apply(messages, TemplateUpdateMode::safe, payload, DbSession(oursPath, 2, ours));
                oursMs += updateBenchMsSince(start);
            },
            [&] {
                updateBenchRawBackup(raw->connection()->handle(), rawBackup);
                // The clock starts after the backup, so upsertsMs leaves it out although timer.run
                // counts it. If one round took 300 ms for ours, 100 for the backup and 200 for the
                // upserts, the main ratio would be 1.0 and ratio_vs_upserts 1.5.
                const auto start = std::chrono::steady_clock::now();
                updateBenchRawUpserts(*raw, payload.seed);
                upsertsMs += updateBenchMsSince(start);
            });
    }
    // Our side wrote the seed rows, as the raw side did.
    if (ours && ours->connection()->query(QStringLiteral("SELECT count(*) FROM stock_9 WHERE name LIKE '% v2'"))
                        .front().at(0).toInteger().value_or(0) != kUpdateBenchRowsPerTable) {
        // Version 1 names end in " v1", so a count below 10000 means the update left old rows in
        // the last table, and its time would be worthless.
        std::abort();
    }
    closeBoth();
    timer.report(1.5);
    // The test avoids a division by zero when no upsert time was gathered.
    state.counters["ratio_vs_upserts"] = upsertsMs > 0 ? oursMs / upsertsMs : 0;
    state.counters["seed_rows"] = double(kUpdateBenchTables) * kUpdateBenchRowsPerTable;
}

}  // namespace

BENCHMARK(BM_TemplateUpdateApply)->Unit(benchmark::kMillisecond)->Iterations(3);
