// Record reads and writes through EntityRepo beside raw SQLCipher doing the
// same work on the same encrypted file in the same run.
#include "bench_support.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr int kListRows = 1'000'000;
constexpr int kWrites = 100'000;
constexpr int kPrefilledLog = 1'000'000;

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
    db.rawUpdate(
        QStringLiteral("CREATE TABLE owner (id INTEGER PRIMARY KEY, name TEXT);"
                       "CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT, qty INTEGER, price REAL, "
                       "owner_id INTEGER);"));
    db.rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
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
    // Built once for both arguments. Its destructor is registered when the
    // constructor has finished, after SQLCipher registered its own shutdown,
    // so the file is closed before the library shuts down at exit.
    struct ListFixture {
        QTemporaryDir dir;
        std::shared_ptr<SqliteDb> db;
        ListFixture() {
            db = createEncrypted(dir, QStringLiteral("list.bq"));
            Sqlite3Executor exec(*db);
            createItemSchema(exec);
            exec.rawUpdate(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO item(id, title, qty, price, owner_id) "
                    "SELECT i, 'Item ' || ((i * 7919) % 1000003), i % 50, (i % 997) / 10.0, 1 + i % 1000 FROM n;")
                    .arg(kListRows));
        }
    };
    static ListFixture fixture;
    const std::shared_ptr<SqliteDb>& db = fixture.db;
    MemoryPreferenceStore prefs;
    EntityRepo repo(Sqlite3Executor(*db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
    const bool search = state.range(0) == 1;
    EntityRepoQueryBuilder::ListRequest request;
    request.columns = {"id", "title", "qty", "price", "total", "owner_name"};
    request.sort = {QStringLiteral("title"), true};
    if (search) request.searchText = QStringLiteral("item 1");
    const auto statement = EntityRepoQueryBuilder::buildList(repo.meta(QStringLiteral("item")),
                                                             repo.syncColumns(QStringLiteral("item")), request);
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
    timer.report(bench::kNoTarget);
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
            exec.rawUpdate(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
                    "SELECT 'item', i, 'upsert', '{\"title\":\"old\"}', '[\"title\"]', '2024-01-01T00:00:00.000Z', 0 "
                    "FROM n;")
                    .arg(kPrefilledLog));
        }
    }
    ~WriteFixture() { db->dispose(); }
    // Records 1..count for the update benchmarks, written outside any timing.
    void addRecords(int count) {
        Sqlite3Executor(*db).rawUpdate(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO item(id, title, qty, price) SELECT i, 'Widget', i, 2.5 FROM n;")
                .arg(count));
    }
    QTemporaryDir dir;
    std::shared_ptr<SqliteDb> db;
};

// The least a logged write needs, through raw prepared statements: the record
// statement and the log insert with its data, changed fields and the same
// cached timestamp the repository uses.
class RawWriter {
public:
    RawWriter(sqlite3* db, const char* recordSql) : m_db(db) {
        prepare(recordSql, &m_record);
        prepare(
            "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
            "VALUES(?, ?, ?, ?, ?, ?, 0)",
            &m_log);
        prepare("SAVEPOINT bq_tx", &m_savepoint);
        prepare("RELEASE bq_tx", &m_release);
    }
    ~RawWriter() {
        for (sqlite3_stmt* s : {m_record, m_log, m_savepoint, m_release}) sqlite3_finalize(s);
    }
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;

    sqlite3_stmt* record() { return m_record; }
    void step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_reset(s);
    }
    void log(qint64 id, const QByteArray& data, const char* fields) {
        const QByteArray idText = QByteArray::number(id);
        const QByteArray ts = EntityRepo::syncNowUtcIso().toUtf8();
        sqlite3_bind_text(m_log, 1, "item", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_log, 2, idText.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_log, 3, "upsert", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_log, 4, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_log, 5, fields, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_log, 6, ts.constData(), static_cast<int>(ts.size()), SQLITE_TRANSIENT);
        step(m_log);
    }

    // One insert of a record and its log entry; with `savepoint`, the two
    // made one unit of work inside the caller's transaction, as the
    // repository makes each write.
    void insert(int i, bool savepoint = false) {
        if (savepoint) step(m_savepoint);
        sqlite3_bind_text(m_record, 1, "Widget", -1, SQLITE_STATIC);
        sqlite3_bind_int64(m_record, 2, i);
        sqlite3_bind_double(m_record, 3, 2.5);
        step(m_record);
        log(sqlite3_last_insert_rowid(m_db),
            "{\"title\":\"Widget\",\"qty\":" + QByteArray::number(i) + ",\"price\":2.5}",
            "[\"title\",\"qty\",\"price\"]");
        if (savepoint) step(m_release);
    }
    // One update of a record's quantity and its log entry, with or without
    // the unit of work as insert().
    void update(qint64 id, qint64 qty, bool savepoint = false) {
        if (savepoint) step(m_savepoint);
        sqlite3_bind_int64(m_record, 1, qty);
        sqlite3_bind_int64(m_record, 2, id);
        step(m_record);
        log(id, "{\"qty\":" + QByteArray::number(qty) + "}", "[\"qty\"]");
        if (savepoint) step(m_release);
    }

private:
    void prepare(const char* sql, sqlite3_stmt** out) {
        if (sqlite3_prepare_v2(m_db, sql, -1, out, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_record = nullptr;
    sqlite3_stmt* m_log = nullptr;
    sqlite3_stmt* m_savepoint = nullptr;
    sqlite3_stmt* m_release = nullptr;
};

constexpr const char* kRawInsertSql = "INSERT INTO item(title, qty, price) VALUES(?, ?, ?)";
constexpr const char* kRawUpdateSql = "UPDATE item SET qty = ? WHERE id = ?";

SqlRow insertValues(int i) {
    return SqlRow{{QStringLiteral("title"), SqlValue("Widget")},
                  {QStringLiteral("qty"), SqlValue(i)},
                  {QStringLiteral("price"), SqlValue(2.5)}};
}

// 100k inserts, each with its change-log entry, inside one transaction;
// argument 1 starts with 1M unsent entries in the log. The unit_ counters
// compare with raw writes that, like the repository's, make each record and
// its entry one unit of work (a savepoint) inside the caller's transaction.
void BM_EntityRepoInserts(benchmark::State& state) {
    WriteFixture fixture(state.range(0) == 1);
    SqliteDb& db = *fixture.db;
    MemoryPreferenceStore prefs;
    EntityRepo repo(Sqlite3Executor(db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
    RawWriter raw(db.connection()->handle(), kRawInsertSql);
    bench::RatioTimer timer(state);
    bench::RatioTimer unitTimer(state, "unit_");
    const auto ours = [&] {
        db.tx([&] {
            for (int i = 0; i < kWrites; ++i)
                benchmark::DoNotOptimize(repo.insert(QStringLiteral("item"), insertValues(i)));
        });
    };
    const auto rawWrites = [&](bool unit) {
        db.tx([&] {
            for (int i = 0; i < kWrites; ++i) raw.insert(i, unit);
        });
    };
    for (auto _ : state) {
        timer.run(ours, [&] { rawWrites(false); });
        unitTimer.run(ours, [&] { rawWrites(true); });
    }
    timer.report(bench::kLoggedWriteTargetRatio);
    unitTimer.report(bench::kNoTarget);
    state.counters["writes"] = kWrites;
}

// 100k updates of one field of existing records, each a real change with its
// change-log entry, inside one transaction; argument 1 and the unit_
// counters as above.
void BM_EntityRepoUpdates(benchmark::State& state) {
    WriteFixture fixture(state.range(0) == 1);
    fixture.addRecords(kWrites);
    SqliteDb& db = *fixture.db;
    MemoryPreferenceStore prefs;
    EntityRepo repo(Sqlite3Executor(db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
    RawWriter raw(db.connection()->handle(), kRawUpdateSql);
    qint64 round = 0;
    bench::RatioTimer timer(state);
    bench::RatioTimer unitTimer(state, "unit_");
    const auto ours = [&] {
        const qint64 base = ++round * 1'000'003;
        db.tx([&] {
            for (qint64 id = 1; id <= kWrites; ++id) {
                if (repo.update(QStringLiteral("item"), SqlValue(id),
                                SqlRow{{QStringLiteral("qty"), SqlValue(base + id)}}) != 1)
                    throw std::runtime_error("update missed a record");
            }
        });
    };
    const auto rawWrites = [&](bool unit) {
        const qint64 base = ++round * 1'000'003;
        db.tx([&] {
            for (qint64 id = 1; id <= kWrites; ++id) raw.update(id, base + id, unit);
        });
    };
    for (auto _ : state) {
        timer.run(ours, [&] { rawWrites(false); });
        unitTimer.run(ours, [&] { rawWrites(true); });
    }
    timer.report(bench::kLoggedWriteTargetRatio);
    unitTimer.report(bench::kNoTarget);
    state.counters["writes"] = kWrites;
}

// A single field saved as the form does it: one update in its own
// transaction (commit included), repeated kSaves times per side.
void BM_EntityRepoFieldSave(benchmark::State& state) {
    constexpr int kSaves = 2'000;
    WriteFixture fixture(false);
    fixture.addRecords(kSaves);
    SqliteDb& db = *fixture.db;
    MemoryPreferenceStore prefs;
    EntityRepo repo(Sqlite3Executor(db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
    RawWriter raw(db.connection()->handle(), kRawUpdateSql);
    qint64 round = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const qint64 base = ++round * 1'000'003;
                for (qint64 id = 1; id <= kSaves; ++id)
                    repo.update(QStringLiteral("item"), SqlValue(id),
                                SqlRow{{QStringLiteral("qty"), SqlValue(base + id)}});
            },
            [&] {
                const qint64 base = ++round * 1'000'003;
                for (qint64 id = 1; id <= kSaves; ++id) db.tx([&] { raw.update(id, base + id); });
            });
    }
    timer.report(bench::kLoggedWriteTargetRatio);
    state.counters["saves"] = kSaves;
}

// The first logged write after opening a file whose change log holds 1M
// unsent entries: the file is opened afresh (untimed) before each side, and
// one insert with its log entry is timed, through a new repository beside
// raw statements.
void BM_EntityRepoFirstWrite(benchmark::State& state) {
    WriteFixture fixture(true);
    const QString path = fixture.db->path();
    fixture.db->dispose();
    std::shared_ptr<SqliteDb> db;
    MemoryPreferenceStore prefs;
    int i = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                EntityRepo repo(Sqlite3Executor(*db), std::make_shared<MetaRegistry>(itemRegistry()), prefs);
                benchmark::DoNotOptimize(repo.insert(QStringLiteral("item"), insertValues(++i)));
            },
            [&] {
                RawWriter raw(db->connection()->handle(), kRawInsertSql);
                db->tx([&] { raw.insert(++i); });
            },
            [&] {
                if (db) db->dispose();
                db = SqliteDb::openEncrypted(path);
            });
    }
    timer.report(bench::kNoTarget);
    bench::holdTo(state, "ours_ms", bench::kFirstLoggedWriteTargetMs);
    db->dispose();
}

}  // namespace

BENCHMARK(BM_EntityRepoList)->Arg(0)->Arg(1)->ArgName("search")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EntityRepoInserts)->Arg(0)->Arg(1)->ArgName("log_1M_unsent")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_EntityRepoUpdates)->Arg(0)->Arg(1)->ArgName("log_1M_unsent")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_EntityRepoFieldSave)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_EntityRepoFirstWrite)->Unit(benchmark::kMillisecond)->Iterations(6);
