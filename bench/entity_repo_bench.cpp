// Record reads and writes through EntityRepo beside raw SQLCipher doing the
// same work on the same encrypted file in the same run.
#include "bench_support.h"
#include "core/prefs/memory_preference_store.h"
#include "core/utils/date_helpers.h"
#include "data/db/sqlite3_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListRows = 1'000'000;
constexpr int kWrites = 100'000;
constexpr int kPrefilledLog = 1'000'000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::shared_ptr<SqliteDb> createEncrypted(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot create the database file");
    file.close();
    return SqliteDb::openEncrypted(path);
}

MetaRegistry itemRegistry() {
    EntityMeta item;
    item.entityKey = QStringLiteral("item");
    item.tableName = QStringLiteral("item");
    item.keyField = QStringLiteral("title");
    for (const char* n : {"id", "title", "qty", "price", "owner_id"}) {
        FieldMeta f;
        f.name = QLatin1String(n);
        item.fields.append(f);
    }
    item.formulas.insert(QStringLiteral("total"),
                         FormulaMeta{QStringLiteral(R"({t}."qty" * {t}."price")"), std::nullopt, std::nullopt});
    item.formulas.insert(QStringLiteral("owner_name"),
                         FormulaMeta{QStringLiteral(R"(o."name")"), std::nullopt, QStringLiteral("own")});
    item.joins.insert(QStringLiteral("own"),
                      JoinMeta{QStringLiteral(R"(LEFT JOIN "owner" o ON o."id" = {t}."owner_id")")});
    return {{item.entityKey, item}};
}

void createItemSchema(DbExecutor& db) {
    db.rawUpdate(QStringLiteral("CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT);"
                                "CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT, qty INTEGER, price REAL, "
                                "owner_id INTEGER);"));
    db.rawUpdate(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                "INSERT INTO owner(id, name) SELECT i, 'Owner ' || i FROM n;"));
}

// Steps a statement and reads every value the way a caller must: integers,
// reals, and the bytes of each text.
qint64 rawStep(sqlite3* db, const QString& sql, const SqlArgs& args) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    for (size_t i = 0; i < args.size(); ++i) {
        const QByteArray text = args[i].toText().toUtf8();
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    const qint64 checksum = bench::stepAllRows(stmt);
    sqlite3_finalize(stmt);
    return checksum;
}

// `list` of a 1M-row entity with a formula column and a lookup join, sorted
// by a text column; argument 1 adds a search text.
void BM_EntityRepoList(benchmark::State& state) {
    static QTemporaryDir dir;
    static std::shared_ptr<SqliteDb> db;
    if (!db) {
        db = createEncrypted(dir, QStringLiteral("list.bq"));
        Sqlite3Executor exec(*db);
        createItemSchema(exec);
        exec.rawUpdate(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO item(id, title, qty, price, owner_id) "
            "SELECT i, 'Item ' || ((i * 7919) % 1000003), i % 50, (i % 997) / 10.0, 1 + i % 1000 FROM n;")
                           .arg(kListRows));
    }
    MemoryPreferenceStore prefs;
    EntityRepo repo(Sqlite3Executor(*db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
    const bool search = state.range(0) == 1;
    EntityRepoQueryBuilder::ListRequest request;
    request.columns = {"id", "title", "qty", "price", "total", "owner_name"};
    request.sort = {QStringLiteral("title"), true};
    if (search) request.searchText = QStringLiteral("item 1");
    const auto statement =
        EntityRepoQueryBuilder::buildList(repo.meta(QStringLiteral("item")), repo._syncColumns(QStringLiteral("item")),
                                          request);
    sqlite3* handle = db->connection()->handle();

    bench::RatioTimer timer(state);
    PagedResult result;
    size_t rows = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                result = repo.list(request.columns, QStringLiteral("item"), std::nullopt, request.sort, {}, {},
                                   request.searchText);
            },
            [&] { benchmark::DoNotOptimize(rawStep(handle, statement->sql, statement->args)); },
            [&] {
                if (!result.rows.empty()) rows = static_cast<size_t>(result.rows.size());
                result = {};
            });
    }
    timer.report();
    state.counters["rows"] = static_cast<double>(rows);
}

// A fresh encrypted file with the item table and, when asked, a change log
// already holding kPrefilledLog unsent entries.
struct WriteFixture {
    explicit WriteFixture(bool prefilledLog) {
        db = createEncrypted(dir, QStringLiteral("write.bq"));
        Sqlite3Executor exec(*db);
        createItemSchema(exec);
        // The metadata tables as every real database has them (edit rules).
        MetaRepo(exec).ensureSchema();
        SyncLogStore(exec).ensureSchema();
        if (prefilledLog) {
            exec.rawUpdate(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
                "SELECT 'item', i, 'upsert', '{\"title\":\"old\"}', '[\"title\"]', '2024-01-01T00:00:00.000Z', 0 FROM n;")
                               .arg(kPrefilledLog));
        }
    }
    ~WriteFixture() { db->dispose(); }
    QTemporaryDir dir;
    std::shared_ptr<SqliteDb> db;
};

// Raw prepared statements doing what one logged write does: the record
// statement and the log insert with its data and changed fields.
class RawWriter {
public:
    RawWriter(sqlite3* db, const char* recordSql) : m_db(db) {
        prepare(recordSql, &m_record);
        prepare("INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
                "VALUES(?, ?, ?, ?, ?, ?, 0)",
                &m_log);
    }
    ~RawWriter() {
        sqlite3_finalize(m_record);
        sqlite3_finalize(m_log);
    }
    sqlite3_stmt* record() { return m_record; }
    void step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_reset(s);
    }
    void log(qint64 id, const QByteArray& data, const char* fields) {
        const QByteArray idText = QByteArray::number(id);
        const QByteArray ts = formatIsoTimestamp(DateTimeValue::nowUtc()).toUtf8();
        sqlite3_bind_text(m_log, 1, "item", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_log, 2, idText.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_log, 3, "upsert", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_log, 4, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_log, 5, fields, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_log, 6, ts.constData(), static_cast<int>(ts.size()), SQLITE_TRANSIENT);
        step(m_log);
    }

private:
    void prepare(const char* sql, sqlite3_stmt** out) {
        if (sqlite3_prepare_v2(m_db, sql, -1, out, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_record = nullptr;
    sqlite3_stmt* m_log = nullptr;
};

Clock::duration timed(SqliteDb& db, const std::function<void()>& body) {
    const auto start = Clock::now();
    db.tx(body);
    return Clock::now() - start;
}

// 100k inserts, then 100k updates of those records, each with its change-log
// entry, inside one transaction; argument 1 starts with 1M unsent entries.
void BM_EntityRepoWrites(benchmark::State& state) {
    WriteFixture fixture(state.range(0) == 1);
    SqliteDb& db = *fixture.db;
    MemoryPreferenceStore prefs;
    EntityRepo repo(Sqlite3Executor(db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
    RawWriter rawInsert(db.connection()->handle(), "INSERT INTO item(title, qty, price) VALUES(?, ?, ?)");
    RawWriter rawUpdate(db.connection()->handle(), "UPDATE item SET qty = ? WHERE id = ?");
    sqlite3* handle = db.connection()->handle();

    Clock::duration repoInsert{}, repoUpdate{}, rawInsertTime{}, rawUpdateTime{};
    int round = 0;
    for (auto _ : state) {
        ++round;
        QList<qint64> ids;
        ids.reserve(kWrites);
        repoInsert += timed(db, [&] {
            for (int i = 0; i < kWrites; ++i)
                ids.append(repo.insert(QStringLiteral("item"), SqlRow{{QStringLiteral("title"), SqlValue("Widget")},
                                                                      {QStringLiteral("qty"), SqlValue(i)},
                                                                      {QStringLiteral("price"), SqlValue(2.5)}}));
        });
        repoUpdate += timed(db, [&] {
            for (qint64 id : ids)
                repo.update(QStringLiteral("item"), SqlValue(id), SqlRow{{QStringLiteral("qty"), SqlValue(round * 1000003 + id)}});
        });

        state.PauseTiming();
        QList<qint64> rawIds;
        rawIds.reserve(kWrites);
        rawInsertTime += timed(db, [&] {
            for (int i = 0; i < kWrites; ++i) {
                sqlite3_stmt* s = rawInsert.record();
                sqlite3_bind_text(s, 1, "Widget", -1, SQLITE_STATIC);
                sqlite3_bind_int64(s, 2, i);
                sqlite3_bind_double(s, 3, 2.5);
                rawInsert.step(s);
                const qint64 id = sqlite3_last_insert_rowid(handle);
                rawIds.append(id);
                rawInsert.log(id, "{\"title\":\"Widget\",\"qty\":" + QByteArray::number(i) + ",\"price\":2.5}",
                              "[\"title\",\"qty\",\"price\"]");
            }
        });
        rawUpdateTime += timed(db, [&] {
            for (qint64 id : rawIds) {
                sqlite3_stmt* s = rawUpdate.record();
                const qint64 qty = round * 1000003 + id;
                sqlite3_bind_int64(s, 1, qty);
                sqlite3_bind_int64(s, 2, id);
                rawUpdate.step(s);
                rawUpdate.log(id, "{\"qty\":" + QByteArray::number(qty) + "}", "[\"qty\"]");
            }
        });
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["repo_insert_us"] = ms(repoInsert) * 1000 / n / kWrites;
    state.counters["repo_update_us"] = ms(repoUpdate) * 1000 / n / kWrites;
    state.counters["raw_insert_us"] = ms(rawInsertTime) * 1000 / n / kWrites;
    state.counters["raw_update_us"] = ms(rawUpdateTime) * 1000 / n / kWrites;
    state.counters["insert_ratio_vs_raw"] = ms(repoInsert) / ms(rawInsertTime);
    state.counters["update_ratio_vs_raw"] = ms(repoUpdate) / ms(rawUpdateTime);
}

}  // namespace

BENCHMARK(BM_EntityRepoList)->Arg(0)->Arg(1)->ArgName("search")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EntityRepoWrites)->Arg(0)->Arg(1)->ArgName("log_1M_unsent")->Unit(benchmark::kMillisecond)->Iterations(2);
