// The child-record sections of a record.
//
// BM_RelationSectionsParentSave: a client with three sections of kChildren
// children each (two lookup columns: the client's own label and a staff
// member's). A field save of the client through patchDetailField, until
// every section has followed it; the UI thread's CPU time and the
// statements the read connection ran per save. Argument 1 instead reports
// one written child row, which each section reads again alone.
//
// BM_RelationGridLoad: one section's read of 100k children with the two
// lookup columns (the relation's conditions, the read, the labels), beside
// raw SQLCipher reading the same rows and labels through one join.
#include "bench_support.h"

#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/widgets/relations/relation_grid.h"
#include "application/records/relation_rows_reader.h"
#include "presentation/widgets/relations/relation_section.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <atomic>
#include <stdexcept>

namespace {

using bench::rawExec;
using bench::threadCpuMs;

constexpr int kChildren = 10'000;
constexpr int kLargeChildren = 100'000;
constexpr int kStaff = 500;
// One table per section. The benchmark counts finished loads against a literal 3, and its
// child-row case writes job_a, the first entry, so a change here has to reach both.
const char* const kChildTables[] = {"job_a", "job_b", "job_c"};

FieldMeta field(const char* name, FieldType type = FieldType::Text) {
    FieldMeta f;
    f.name = f.label = QLatin1String(name);
    f.type = type;
    return f;
}

EntityMeta entity(const char* key, const char* keyField, QList<FieldMeta> fields) {
    EntityMeta e;
    e.entityKey = e.tableName = e.title = QLatin1String(key);
    e.keyField = QLatin1String(keyField);
    e.fields = std::move(fields);
    e.defaultSort = SortSpec{QStringLiteral("id"), true};
    return e;
}

// Both lookups show the name of the row they point to. The client_id one makes each child row
// display its own parent's name, which is why saving that name has to reach the rows of every
// section.
EntityMeta childEntity(const char* key) {
    EntityMeta child = entity(key, "title",
                              {field("id", FieldType::Int), field("title"), field("client_id", FieldType::Int),
                               field("staff_id", FieldType::Int), field("qty", FieldType::Int)});
    child.lookups = {LookupFieldMeta{QStringLiteral("client_id"), QStringLiteral("client"), QStringLiteral("name"),
                                     std::nullopt, false},
                     LookupFieldMeta{QStringLiteral("staff_id"), QStringLiteral("staff"), QStringLiteral("name"),
                                     std::nullopt, false}};
    return child;
}

CollectionRelationMeta relationTo(qint64 id, const char* child) {
    CollectionRelationMeta r;
    r.id = id;
    r.name = QLatin1String(child);
    r.childEntity = QLatin1String(child);
    r.foreignKeyInChild = QStringLiteral("client_id");
    r.fixedPreset.columns = {QStringLiteral("title"), QStringLiteral("client_id"), QStringLiteral("staff_id"),
                             QStringLiteral("qty")};
    return r;
}

MetaRegistry registry() {
    EntityMeta client = entity("client", "name", {field("id", FieldType::Int), field("name"), field("note")});
    EntityMeta staff = entity("staff", "name", {field("id", FieldType::Int), field("name")});
    MetaRegistry out;
    // The ids run 1, 2, 3 in the order of kChildTables, which makes the first section the one over
    // job_a. client is inserted after the loop because insert() stores a copy, so relations added
    // later would be lost.
    qint64 id = 0;
    for (const char* table : kChildTables) {
        client.relations << relationTo(++id, table);
        out.insert(QLatin1String(table), childEntity(table));
    }
    // Has no relation in client, so the browser session shows no section for it;
    // BM_RelationGridLoad reads it directly.
    out.insert(QStringLiteral("big_job"), childEntity("big_job"));
    out.insert(client.entityKey, client);
    out.insert(staff.entityKey, staff);
    return out;
}

// Spreads rows over clients by i % clients: with 1 each row belongs to client 1; with 2 the even
// rows go to client 1 and the odd ones to client 2, so 200,000 rows give client 1 exactly 100,000.
// The caller holds the transaction; without one SQLite would commit after each row.
void fillChildren(sqlite3* db, const char* table, int rows, int clients) {
    rawExec(db, (std::string("CREATE TABLE ") + table +
                 " (id INTEGER PRIMARY KEY, title TEXT, client_id INTEGER, staff_id INTEGER, qty INTEGER);"
                 "CREATE INDEX idx_" +
                 table + "_client ON " + table + " (client_id)")
                    .c_str());
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, (std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, ?, ?)").c_str(), -1, &insert,
                       nullptr);
    for (int i = 1; i <= rows; ++i) {
        const std::string title = "Job " + std::to_string(i);
        sqlite3_bind_int(insert, 1, i);
        // SQLITE_TRANSIENT makes SQLite copy the text, since title dies at the end of the turn
        // while the binding stays in the statement.
        sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, 1 + (i % clients));
        sqlite3_bind_int(insert, 4, 1 + (i % kStaff));
        sqlite3_bind_int(insert, 5, i % 97);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

// The encrypted file: clients (client 1 owns every child of the three
// sections and half the big table), staff, the child tables.
struct Fixture {
    bench::ScratchDir dir;
    QString path;

    Fixture() {
        path = dir.emptyFile(QStringLiteral("relations.bq"));
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
        {
            Sqlite3Executor exec(*db);
            MetaRepo(exec).ensureSchema();
            MetaRepo(exec).ensureAppMeta();
            SyncLogStore(exec).ensureSchema();
            exec.rawUpdate(QStringLiteral(
                "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
                "name TEXT NOT NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, "
                "filters_json TEXT, group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, "
                "is_template INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT);"
                "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"
                "CREATE TABLE client (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
                "CREATE TABLE staff (id INTEGER PRIMARY KEY, name TEXT);"));
        }
        sqlite3* handle = db->connection()->handle();
        rawExec(handle, "BEGIN");
        rawExec(handle, "INSERT INTO client VALUES (1, 'Acme', ''), (2, 'Bolt', '')");
        for (int i = 1; i <= kStaff; ++i)
            rawExec(
                handle,
                ("INSERT INTO staff VALUES (" + std::to_string(i) + ", 'Staff " + std::to_string(i) + "')").c_str());
        for (const char* table : kChildTables) fillChildren(handle, table, kChildren, 1);
        fillChildren(handle, "big_job", kLargeChildren * 2, 2);
        rawExec(handle, "COMMIT");
        // Moves the committed rows from the write-ahead log into the main file and empties the
        // log, so sessions do not start by reading through a large log. It has to follow COMMIT,
        // as SQLite does not checkpoint inside the connection's own write transaction.
        rawExec(handle, "PRAGMA wal_checkpoint(TRUNCATE)");
        db->dispose();
    }

    // Built on first use and shared by both benchmarks for the life of the process. The saves of
    // BM_RelationSectionsParentSave stay in the file; they change a client name and a qty but not
    // the number of children.
    static const Fixture& get() {
        static Fixture fixture;
        return fixture;
    }
};

// Atomic because the trace hook runs on whichever thread steps the read connection, while the
// benchmark resets and reads the count on the UI thread.
std::atomic<int> g_statements{0};

// SQLite calls this when a traced statement starts to run, so a prepared statement run three times
// counts as three.
int countStatement(unsigned, void*, void*, void*) {
    g_statements.fetch_add(1);
    return 0;
}

// A browser session over the fixture whose read connection counts its
// statements.
struct Session {
    // The order matters, as initialisers refer to earlier members: exec to db, the repositories to
    // exec, meta and prefs.
    std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(Fixture::get().path);
    Sqlite3Executor exec{*db};
    MemoryPreferenceStore prefs;
    std::shared_ptr<const MetaRegistry> meta = std::make_shared<const MetaRegistry>(registry());
    EntityRepo entityRepo{exec, meta, prefs};
    PresetDbRepo presetRepo{exec};
    SharedPrefsUiStateRepo uiState{prefs, Fixture::get().path};
    // The reader opens its own connection, and the trace hook is set on that one alone, so
    // statements run through exec are not counted.
    std::shared_ptr<RecordReader> reader = std::make_shared<RecordReader>(Fixture::get().path, [](const QString& path) {
        std::shared_ptr<SqliteDb> opened = SqliteDb::openEncrypted(path, true);
        sqlite3_trace_v2(opened->connection()->handle(), SQLITE_TRACE_STMT, &countStatement, nullptr);
        return opened;
    });
    std::unique_ptr<EntityBrowserController> controller;

    Session() {
        controller = std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
            BrowserRecordStore(entityRepo), TableViewChoices(presetRepo, uiState), meta,
            BrowserReads(reader, entityRepo), QStringLiteral("client"), std::make_shared<const EntityBrowserMessages>(),
            [](const QString& text) { std::fprintf(stderr, "browser message: %s\n", qPrintable(text)); }});
    }
    // Members are destroyed after this body, so the controller goes first by hand, while the
    // reader and repositories it was given still work; then the reader closes its connection, and
    // db comes last.
    ~Session() {
        controller.reset();
        reader->closeNow();
        db->dispose();
    }
};

// Polls in slices of at most 5 ms and returns the condition's value at the end, so a caller sees
// false after the 60 s limit instead of hanging. done() is asked once more after the loop, so a
// condition met in the last slice still counts.
bool spinUntil(const std::function<bool()>& done, int ms = 60'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs a coroutine to its end from plain code by spinning the event loop until the wrapper sets
// finished. If the task throws, the exception stays in the wrapper and finished stays false, so
// the caller gets the timeout error after 60 s.
template <typename T>
void runTask(QCoro::Task<T> task) {
    bool finished = false;
    // Parameters, not captures: the lambda object is gone once the
    // coroutine first suspends, and its frame would point into it.
    auto wrapper = [](QCoro::Task<T> running, bool& done) -> QCoro::Task<> {
        co_await std::move(running);
        done = true;
    }(std::move(task), finished);
    if (!spinUntil([&] { return finished; })) throw std::runtime_error("the task did not finish");
}

void BM_RelationSectionsParentSave(benchmark::State& state) {
    const bool childRow = state.range(0) == 1;
    Session session;
    EntityBrowserController& controller = *session.controller;
    runTask(controller.init());
    runTask(controller.selectRow(SqlValue(1)));
    // Declared after session, so the sections, children of pane, are destroyed before the
    // controller they were given.
    QWidget pane;
    auto* column = new QVBoxLayout(&pane);
    QList<RelationSection*> sections;
    for (const CollectionRelationMeta& relation : session.meta->value(QStringLiteral("client")).relations) {
        auto* section = new RelationSection(controller, session.meta->value(QStringLiteral("client")), relation,
                                            SqlValue(1), &pane);
        column->addWidget(section);
        sections << section;
    }
    pane.resize(900, 1200);
    pane.show();
    // finishedLoads() adds up over a section's life, so progress is measured as a difference: 3
    // after the first load, 6 after one parent save that each section followed.
    const auto finished = [&] {
        int sum = 0;
        for (RelationSection* s : sections) sum += s->grid()->finishedLoads();
        return sum;
    };
    if (!spinUntil([&] { return finished() == 3; })) throw std::runtime_error("the sections did not load");
    for (RelationSection* s : sections)
        if (s->grid()->rows().size() != kChildren) throw std::runtime_error("a section lacks its children");

    int serial = 0;
    double uiMs = 0;
    double maxUiMs = 0;
    double statements = 0;
    for (auto _ : state) {
        const int before = finished();
        g_statements = 0;
        const double cpuStart = threadCpuMs();
        ++serial;
        const QString name = QStringLiteral("Acme %1").arg(serial);
        if (childRow) {
            // Writes the child through exec and then emits by hand the state that announces it: a
            // refresh number one higher and a report naming row 5 of job_a. The writes and the
            // state carry the same number.
            session.exec.rawUpdate(QStringLiteral("UPDATE job_a SET qty = ? WHERE id = 5"), {SqlValue(serial)});
            auto writes = std::make_shared<SaveWrites>();
            writes->relationsRefresh = controller.state().relationsRefresh + 1;
            writes->report.note(SQLITE_UPDATE, QStringLiteral("job_a"), 5);
            EntityBrowserState::Changes changes;
            changes.relationsRefresh = writes->relationsRefresh;
            changes.lastSaveWrites = std::shared_ptr<const SaveWrites>(writes);
            controller.emitState(controller.state().copyWith(changes));
        } else {
            runTask(controller.patchDetailField(QStringLiteral("name"), SqlValue(name), SqlValue(1)));
        }
        // The report names job_a alone, so one section reloads; a changed client name is shown in
        // the rows of all three.
        const int expected = childRow ? 1 : 3;
        if (!spinUntil([&] { return finished() == before + expected; }))
            throw std::runtime_error("the sections did not follow the save");
        const double cpu = threadCpuMs() - cpuStart;
        uiMs += cpu;
        maxUiMs = std::max(maxUiMs, cpu);
        statements += g_statements.load();
        const RecordRows& rows = sections.first()->grid()->rows();
        // Checks the first section, job_a, where row 5 belongs to client 1. A parent save must
        // show the new name under client_id, as that column gives the label instead of the key; a
        // child write must show serial under qty.
        const int labelColumn = rows.columnIndex(childRow ? QStringLiteral("qty") : QStringLiteral("client_id"));
        const SqlValue wanted = childRow ? SqlValue(serial) : SqlValue(name);
        const auto row = rows.findRow(QStringLiteral("id"), SqlValue(5));
        if (!row || rows.value(*row, labelColumn) != wanted) throw std::runtime_error("the change is not shown");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ui_avg_ms"] = uiMs / n;
    state.counters["ui_max_ms"] = maxUiMs;
    state.counters["statements"] = statements / n;
    bench::holdTo(state, "ui_max_ms", bench::kFieldSaveUiTargetMs);
}

void BM_RelationGridLoad(benchmark::State& state) {
    Session session;
    RelationRowsReader::Request request;
    request.childEntityKey = QStringLiteral("big_job");
    request.foreignKey = QStringLiteral("client_id");
    ViewPreset::Changes columns;
    columns.columns = relationTo(9, "big_job").fixedPreset.columns;
    request.preset = ViewPreset().copyWith(columns);
    request.parentValue = SqlValue(1);
    request.checkedKeys = {QStringLiteral("big_job"), QStringLiteral("client"), QStringLiteral("staff")};
    sqlite3* raw = session.db->connection()->handle();
    sqlite3_stmt* join = nullptr;
    // Seven values per row: five columns and two names. LEFT JOIN keeps a child whose client or
    // staff row is absent, so the row count depends on big_job alone.
    if (sqlite3_prepare_v2(raw,
                           "SELECT c.\"id\", c.\"title\", c.\"client_id\", c.\"staff_id\", c.\"qty\", p.\"name\", "
                           "s.\"name\" FROM \"big_job\" c LEFT JOIN \"client\" p ON p.\"id\" = c.\"client_id\" "
                           "LEFT JOIN \"staff\" s ON s.\"id\" = c.\"staff_id\" WHERE c.\"client_id\" = ? "
                           "ORDER BY c.\"id\"",
                           -1, &join, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(raw));
    bench::RatioTimer timer(state);
    qsizetype shown = 0;
    size_t rawValues = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                RelationRowsReader::Result result = RelationRowsReader::read(session.entityRepo, request);
                shown = result.rows.size();
                benchmark::DoNotOptimize(result.rows.value(shown - 1, 2));
            },
            [&] {
                std::vector<SqlValue> values;
                // Room for 700,000 values up front, so the raw time holds no growth of the vector.
                values.reserve(static_cast<size_t>(kLargeChildren) * 7);
                sqlite3_bind_int(join, 1, 1);
                bench::appendRowValues(join, values);
                sqlite3_reset(join);
                rawValues = values.size();
            });
    }
    timer.report(bench::kNoTarget);
    sqlite3_finalize(join);
    // Both sides must have read the same amount, 100,000 rows here and 700,000 values there, or
    // the ratio compares different work.
    if (shown != kLargeChildren || rawValues != static_cast<size_t>(kLargeChildren) * 7)
        throw std::runtime_error("the reads differ");
    state.counters["rows"] = static_cast<double>(shown);
}

}  // namespace

BENCHMARK(BM_RelationSectionsParentSave)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("child_row")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_RelationGridLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
