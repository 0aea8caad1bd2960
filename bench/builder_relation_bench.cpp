// Relations and their foreign-key index, on an encrypted file with 1000
// clients and 1M jobs (each client has 1000):
// - BM_RelationChildrenRead/0|1: one client's jobs read through the
//   executor the relation grid reads with (all columns, by id), beside raw
//   SQLCipher stepping the same statement and decoding the same values;
//   argument 1 with the index a relation now creates, 0 without.
// - BM_RelationCountColumn/0|1: a Count column over 50 clients (a correlated
//   COUNT per client, as a collection aggregate formula selects it), the same
//   pair of sides and arguments.
// - BM_CreateRelationOn1MChild: a one-to-many relation from clients to the
//   1M-row jobs through the builder page's operation (field, column, lookup,
//   collection and index in one unit of work, then the page's reload),
//   beside raw SQLCipher running the same writes in one transaction. The
//   budget is 2 s.
#include "bench_support.h"

#include "application/builder/builder_fields_dialogs.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/builder_relation_ops.h"
#include "application/db/db_session_provider.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

// Divides kJobs evenly, which gives each client exactly kJobs / kClients = 1000 jobs; a value that
// leaves a remainder would make the clients' row counts differ.
constexpr int kClients = 1000;
constexpr int kJobs = 1'000'000;
// Used as the LIMIT of the count query, so it has to stay at or below kClients for the query to
// return that many rows.
constexpr int kCountedClients = 50;

// Serves both prepare, which succeeds with SQLITE_OK, and step, which succeeds with SQLITE_ROW or
// SQLITE_DONE. Any other code becomes an exception carrying the connection's last message, so `db`
// must be the connection that returned `rc`.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// The database, built once per process: clients, plain_jobs (no index on
// client_id) and jobs (indexed as a relation indexes it), each job table
// with 1M rows.
class RelationFixture {
public:
    // The first caller pays for the whole build, so the benchmarks call this before their timed
    // loop. They all share the one database: the columns and indexes that
    // BM_CreateRelationOn1MChild adds to jobs stay there for whatever runs later in the process.
    static RelationFixture& instance() {
        static RelationFixture fixture;
        return fixture;
    }
    const std::shared_ptr<SqliteDb>& db() const { return m_db; }
    const QString& path() const { return m_path; }
    // The raw sides work on this handle and the executor on the same SqliteDb, so both sides of a
    // comparison go through one connection and its page cache. The handle stays owned by the
    // connection; callers must not close it.
    sqlite3* handle() const { return m_db->connection()->handle(); }

private:
    // The metadata tables come first because the inserts below fill them, and app_meta because the
    // raw side of the relation benchmark writes to it. Everything after that runs in one
    // transaction, which spares a commit for each of the two million job rows.
    RelationFixture() {
        m_path = m_dir.emptyFile(QStringLiteral("relations.bq"));
        m_db = SqliteDb::openEncrypted(m_path);
        Sqlite3Executor exec(*m_db);
        MetaRepo(exec).ensureSchema();
        MetaRepo(exec).ensureAppMeta();
        sqlite3* h = handle();
        bench::rawExec(h, "BEGIN");
        bench::rawExec(h, "CREATE TABLE clients (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)");
        bench::rawExec(h,
                       "INSERT INTO meta_entity (entity_key, table_name, title, primary_key, key_field) "
                       "VALUES ('clients', 'clients', 'Clients', 'id', 'name'), "
                       "('jobs', 'jobs', 'Jobs', 'id', 'title')");
        // The metadata of jobs lists title and qty but not client_id, which exists only as a
        // column. The highest sort_order for jobs is therefore 1 when the first relation is added.
        bench::rawExec(h,
                       "INSERT INTO meta_field (entity_key, name, label, type, is_nullable, is_readonly, "
                       "is_hidden, sort_order) VALUES ('clients', 'name', 'Name', 'text', 1, 0, 0, 0), "
                       "('jobs', 'title', 'Title', 'text', 1, 0, 0, 0), ('jobs', 'qty', 'Qty', 'int', 1, 0, 0, 1)");
        sqlite3_stmt* client = nullptr;
        check(sqlite3_prepare_v2(h, "INSERT INTO clients (id, name) VALUES (?, ?)", -1, &client, nullptr), h);
        // The ids are set explicitly to 1..kClients, the same range the client_id formula of the
        // job rows produces.
        for (int i = 1; i <= kClients; ++i) {
            const std::string name = "Client " + std::to_string(i);
            sqlite3_bind_int(client, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the text, since `name` dies at the end of each
            // pass while the statement keeps its bindings across the reset.
            sqlite3_bind_text(client, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(client), h);
            // A statement that has been stepped refuses new bindings until it is reset.
            sqlite3_reset(client);
        }
        sqlite3_finalize(client);
        // Both tables get identical rows, so the index created after the loop is the only
        // difference between the two benchmark arguments.
        for (const char* table : {"plain_jobs", "jobs"}) {
            bench::rawExec(h, (std::string("CREATE TABLE ") + table +
                               " (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, qty INTEGER, client_id INTEGER)")
                                  .c_str());
            sqlite3_stmt* job = nullptr;
            check(
                sqlite3_prepare_v2(
                    h,
                    (std::string("INSERT INTO ") + table + " (id, title, qty, client_id) VALUES (?, ?, ?, ?)").c_str(),
                    -1, &job, nullptr),
                h);
            for (int i = 1; i <= kJobs; ++i) {
                const std::string title = "Job " + std::to_string(i);
                sqlite3_bind_int(job, 1, i);
                sqlite3_bind_text(job, 2, title.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(job, 3, i % 97);
                // Deals the jobs out in turn: job 1 goes to client 2, job 999 to client 1000, job
                // 1000 to client 1, job 1001 to client 2 again. One client's rows thus lie 1000
                // ids apart across the whole table, and without an index finding them means
                // scanning all of it.
                sqlite3_bind_int(job, 4, 1 + (i % kClients));
                check(sqlite3_step(job), h);
                sqlite3_reset(job);
            }
            sqlite3_finalize(job);
        }
        // Created after the rows are in, so it is built in one go instead of being updated on each
        // insert. Entries with equal client_id are kept in id order, which also serves the ORDER
        // BY id of the children read.
        bench::rawExec(h, "CREATE INDEX \"idx_jobs_client_id\" ON \"jobs\" (\"client_id\")");
        bench::rawExec(h, "COMMIT");
    }

    // Declared before m_db so that it is destroyed after it: the fixture lets go of the database
    // before the folder holding its file goes away.
    bench::ScratchDir m_dir;
    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
};

const char* jobTable(const benchmark::State& state) { return state.range(0) ? "jobs" : "plain_jobs"; }

// Ours through the executor, raw through a prepared statement: the same
// statement with the same argument, every value decoded.
void compareRead(benchmark::State& state, const std::string& sql, qint64 argument) {
    RelationFixture& fixture = RelationFixture::instance();
    Sqlite3Executor exec(*fixture.db());
    sqlite3* h = fixture.handle();
    // Converted once, outside the timed lambdas, so that neither side is charged for it.
    const QString text = QString::fromStdString(sql);
    bench::RatioTimer timer(state);
    // Kept outside the loop to report the row count of the last pass: 1000 for the children read,
    // 50 for the count column.
    std::size_t rows = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                const SqlRows result = exec.rawQuery(text, {argument});
                rows = result.size();
                benchmark::DoNotOptimize(result);
            },
            [&] {
                // Preparing and finalizing are part of every raw pass, not only the stepping.
                sqlite3_stmt* stmt = nullptr;
                check(sqlite3_prepare_v2(h, sql.c_str(), -1, &stmt, nullptr), h);
                sqlite3_bind_int64(stmt, 1, argument);
                std::vector<SqlValue> values;
                bench::appendRowValues(stmt, values);
                sqlite3_finalize(stmt);
                benchmark::DoNotOptimize(values);
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["rows"] = double(rows);
}

void BM_RelationChildrenRead(benchmark::State& state) {
    // Asks for client 500, whose jobs are 499, 1499 and so on up to 999499. The columns are named
    // rather than selected with *, so columns added to jobs by relations do not widen the result.
    compareRead(state,
                std::string("SELECT id, title, qty, client_id FROM \"") + jobTable(state) +
                    "\" WHERE client_id = ? ORDER BY id",
                kClients / 2);
}

void BM_RelationCountColumn(benchmark::State& state) {
    // The argument 0 lies below every client id, so the filter drops nothing and the LIMIT picks
    // clients 1 to 50, each with a count of 1000. The filter gives the statement the one parameter
    // that compareRead binds.
    compareRead(state,
                std::string("SELECT p.id, p.name, (SELECT COUNT(*) FROM \"") + jobTable(state) +
                    "\" c WHERE c.client_id = p.id) AS jobs_count FROM clients p WHERE p.id > ? ORDER BY p.id "
                    "LIMIT " +
                    std::to_string(kCountedClients),
                0);
}

// Answers the relation dialog with clients → jobs and a new foreign key.
class RelationAnswer : public builder::BuilderFieldsDialogs {
public:
    // Has to be set before each createRelation call; askRelation reads it when the operation asks.
    QString foreignKey;
    // Only askRelation gives an answer in this class; the other questions return an empty
    // optional.
    std::optional<builder::NewFieldResult> askNewField(const builder::NewFieldRequest&) override { return {}; }
    std::optional<builder::NewFormulaResult> askNewFormula(const builder::NewFormulaRequest&) override { return {}; }
    std::optional<builder::LayoutItemResult> askLayoutItem(const QString&, const std::optional<QString>&,
                                                           bool) override {
        return {};
    }
    std::optional<builder::RelationResult> askRelation(const QList<builder::EntityRow>&,
                                                       const QHash<QString, QList<builder::FieldRow>>&) override {
        // The offered entities and fields are ignored, so these keys must match the fixture's
        // meta_entity and meta_field rows. The collection name contains the foreign key and so
        // differs on each pass, for example "Jobs client_ref_1".
        builder::RelationResult r;
        r.parentKey = QStringLiteral("clients");
        r.childKey = QStringLiteral("jobs");
        r.collectionName = QStringLiteral("Jobs ") + foreignKey;
        r.foreignKey = foreignKey;
        r.parentTitle = QStringLiteral("Clients");
        r.labelField = QStringLiteral("name");
        return r;
    }
    std::optional<QString> askRelationName(const QString&) override { return {}; }
    std::optional<QStringList> pickDisplayFields(const QList<builder::FieldRow>&, const QStringList&) override {
        return {};
    }
};

void BM_CreateRelationOn1MChild(benchmark::State& state) {
    RelationFixture& fixture = RelationFixture::instance();
    DbSessionProvider sessions;
    sessions.set(std::make_shared<DbSession>(fixture.path(), 1, fixture.db()));
    // Shared with the page's environment, while this pointer lets the loop change the foreign key
    // between passes.
    auto answer = std::make_shared<RelationAnswer>();
    builder::BuilderPageState::Environment env;
    env.sessions = &sessions;
    env.fieldsDialogs = answer;
    builder::BuilderPageState page(env);
    page.reload();
    sqlite3* h = fixture.handle();
    int n = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        // Both sides add a column to the same jobs table, and SQLite rejects a duplicate column
        // name. The prefix keeps the two sides apart and the number keeps the passes apart:
        // client_ref_1 and client_raw_1, then client_ref_2 and client_raw_2.
        const std::string ours = "client_ref_" + std::to_string(++n);
        const std::string raw = "client_raw_" + std::to_string(n);
        timer.run(
            [&] {
                answer->foreignKey = QString::fromStdString(ours);
                builder::BuilderRelationOps(page).createRelation();
                // The operation reports failure through the page's state, so without this check a
                // failed pass would be timed as if it had succeeded.
                if (page.error()) throw std::runtime_error(page.error()->toStdString());
            },
            [&] {
                // With no transaction open, a savepoint starts one, and releasing it at the end
                // commits. The cost of the commit is therefore inside the measure.
                bench::rawExec(h, "SAVEPOINT bq_tx");
                // The new field goes last: with only title (0) and qty (1) present it gets 2. The
                // COALESCE would give 0 for an entity without fields.
                bench::rawExec(h,
                               ("INSERT INTO meta_field (entity_key, name, label, type, is_nullable, is_readonly, "
                                "is_hidden, sort_order) VALUES ('jobs', '" +
                                raw +
                                "', 'Clients', 'int', 1, 0, 0, "
                                "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM meta_field WHERE entity_key = 'jobs'))")
                                   .c_str());
                // SQLite adds the column without rewriting the existing rows, which then read NULL
                // in it.
                bench::rawExec(h, ("ALTER TABLE \"jobs\" ADD COLUMN \"" + raw + "\" INTEGER").c_str());
                bench::rawExec(h, ("INSERT INTO meta_lookup (entity_key, field_name, lookup_entity, label_field, "
                                   "lookup_enable_search) VALUES ('jobs', '" +
                                   raw + "', 'clients', 'name', 0)")
                                      .c_str());
                sqlite3_stmt* fields = nullptr;
                // Read after the insert into meta_field, so the list already includes the new
                // field. With title, qty and client_raw_1 the preset becomes
                // {"columns":["title","qty","client_raw_1"],"totals":[]}; fields added by other
                // passes appear in it too.
                check(sqlite3_prepare_v2(h,
                                         "SELECT name FROM meta_field WHERE entity_key = 'jobs' ORDER BY "
                                         "sort_order, id",
                                         -1, &fields, nullptr),
                      h);
                std::string preset = "{\"columns\":[";
                bool first = true;
                while (sqlite3_step(fields) == SQLITE_ROW) {
                    // The text is copied into a std::string at once, because SQLite's pointer is
                    // valid only until the next step or finalize.
                    preset += (first ? "\"" : ",\"") +
                              std::string(reinterpret_cast<const char*>(sqlite3_column_text(fields, 0))) + "\"";
                    first = false;
                }
                sqlite3_finalize(fields);
                preset += "],\"totals\":[]}";
                bench::rawExec(h, ("INSERT INTO meta_relation (entity_key, name, child_entity, foreign_key_in_child, "
                                   "fixed_preset, sort_order, allow_add) VALUES ('clients', 'Jobs " +
                                   raw + "', 'jobs', '" + raw + "', '" + preset + "', 0, 1)")
                                      .c_str());
                // This step goes through the whole table: the index gets an entry for each of the
                // 1M rows even though all their values are NULL.
                bench::rawExec(
                    h, ("CREATE INDEX IF NOT EXISTS \"idx_jobs_" + raw + "\" ON \"jobs\" (\"" + raw + "\")").c_str());
                // An upsert, because from the second pass on the row already exists.
                bench::rawExec(h,
                               "INSERT INTO app_meta (key, value) VALUES ('meta_version', '1') "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
                bench::rawExec(h, "RELEASE bq_tx");
            });
    }
    timer.report(bench::kNoTarget);
}

}  // namespace

// The argument reaches jobTable: 0 reads plain_jobs, 1 reads jobs. Both read benchmarks are
// registered ahead of the one that alters jobs, so in the default order they run on the table as
// built.
BENCHMARK(BM_RelationChildrenRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RelationCountColumn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
// The fixed count keeps the library from calling the function repeatedly to find a suitable number
// of iterations. Each call starts numbering at 1 again and would ask for column names that jobs
// already has.
BENCHMARK(BM_CreateRelationOn1MChild)->Unit(benchmark::kMillisecond)->Iterations(3);
