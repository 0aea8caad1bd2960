// The lookup picker over a 1M-row target whose label walks two lookups
// ("name|country_id.region_id.title"), with a base filter (active = 1) and a
// cross filter (the city's country is the record's country):
// - BM_LookupFirstPage: the first page with a search, through the candidate
//   filter and EntityRepoLookupQuery, beside raw SQLCipher running the same
//   join, filter, search and LIMIT and decoding the same values;
// - BM_LookupPickerStalls: the longest UI-thread stall while the picker opens
//   (its first page read on the read worker) and while a keystroke's search
//   runs.
#include "bench_meta.h"
#include "bench_support.h"
#include "lookup_bench_host.h"
#include "stall_meter.h"

#include "application/records/lookup_candidate_filter.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/lookup_field/lookup_dialog.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr int kCities = 1'000'000;
// rawFirstPage writes this path out by hand as the joins lk1 and lk2, so a change here has to be
// made there too.
const QString kLabel = QStringLiteral("name|country_id.region_id.title");
// In capitals on purpose: the stored names read "Ab town ...", so a match depends on case folding.
// 109 active cities match, the first being id 1378.
const QString kSearch = QStringLiteral("AB TOWN 1");

EntityMeta entity(const char* key, std::initializer_list<const char*> fields, QList<LookupFieldMeta> lookups = {}) {
    return bench::entityMeta(key, fields, "name", std::move(lookups));
}

LookupFieldMeta lookup(const char* field, const char* target, const char* label) {
    return bench::lookupMeta(field, target, label);
}

std::shared_ptr<MetaRegistry> registry() {
    EntityMeta orders = entity("orders", {"country_id", "city_id"},
                               {lookup("country_id", "country", "name"), lookup("city_id", "city", "name")});
    // Ties the two fields of an order together: with country_id 3 on the record, city_id may only
    // offer cities whose own country_id is 3.
    orders.crossFilters.append(
        CrossFilterGroup{QStringLiteral("country_id"), QStringLiteral("city_id"), FilterGroupOp::And,
                         BToAResolver{QStringLiteral("city"), QStringLiteral("id"), QStringLiteral("country_id")}});
    auto r = std::make_shared<MetaRegistry>();
    for (const EntityMeta& e :
         {entity("region", {"title"}),
          entity("country", {"name", "region_id"}, {lookup("region_id", "region", "title")}),
          entity("city", {"name", "country_id", "active"}, {lookup("country_id", "country", "name")}), orders})
        r->insert(e.entityKey, e);
    return r;
}

// A target database with its metadata and repository, built anew by each benchmark function. The
// scratch directory is declared first and so destroyed last, after everything that uses the file
// in it.
struct PickerData {
    bench::ScratchDir dir;
    QString path;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MemoryPreferenceStore prefs;
    std::shared_ptr<MetaRegistry> meta = registry();
    std::unique_ptr<EntityRepo> repo;

    PickerData() {
        // Kept as a member because the stall benchmark opens the same file a second time, through
        // its host's read worker.
        path = dir.emptyFile(QStringLiteral("picker.bq"));
        db = SqliteDb::openEncrypted(path);
        exec = std::make_unique<Sqlite3Executor>(*db);
        // City i gets its two letters from i % 26 and (i / 26) % 26, its country from 1 + i % 4,
        // and is active unless i is a multiple of 3. City 1378 is thus "Ab town 1378", active, in
        // country 3, whose region is 1 + 3 % 20 = 4. Only countries 1 to 4 have cities, 250,000
        // each, so the cross filter alone still leaves a large set to search.
        bench::rawExec(db->connection()->handle(),
                       "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT);"
                       "CREATE TABLE country (id INTEGER PRIMARY KEY, name TEXT, region_id INTEGER);"
                       "CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT, country_id INTEGER, active INTEGER);"
                       "CREATE TABLE orders (id INTEGER PRIMARY KEY, country_id INTEGER, city_id INTEGER);"
                       "CREATE INDEX city_country ON city (country_id);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                       "INSERT INTO region SELECT i, 'Région ' || i FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                       "INSERT INTO country SELECT i, 'Country ' || i, 1 + i % 20 FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                       "INSERT INTO city SELECT i, char(65 + i % 26, 97 + (i / 26) % 26) || ' town ' || i,"
                       " 1 + i % 4, i % 3 <> 0 FROM n;"
                       "INSERT INTO orders VALUES (1, 3, NULL);");
        repo = std::make_unique<EntityRepo>(*exec, meta, prefs);
    }
    // The repository uses the executor and the executor uses the database, so they go in that
    // order. Left to the implicit member destruction, the first two would be destroyed only after
    // dispose() had run.
    ~PickerData() {
        repo.reset();
        exec.reset();
        db->dispose();
    }

    // The state of an order being edited: the country is chosen and the city is still null, as in
    // the one row of the orders table. Both benchmarks take their base and cross filter from here.
    LookupCandidateFilter::Input input() const {
        SqlRow record;
        record.set(QStringLiteral("id"), SqlValue(qint64(1)));
        // Country 3 holds the "Ab town ..." cities (id 26 + 676 k) that the
        // search finds.
        record.set(QStringLiteral("country_id"), SqlValue(qint64(3)));
        record.set(QStringLiteral("city_id"), SqlValue());
        // The parse result is dereferenced unchecked, so the literal has to remain valid JSON. Its
        // value 1 is what rawFirstPage binds to ?1.
        const auto base = FilterGroup::fromJson(
            *MetaJson::parse(QStringLiteral(R"({"op":"and","items":[{"field":"active","op":"eq","value":1}]})")));
        return {meta->value(QStringLiteral("orders")), record, QStringLiteral("city_id"),
                meta->value(QStringLiteral("city")), base};
    }
};

// The same statement, written out: the join through country to region, the
// base filter, the cross filter, the folded search on label and key, the
// sort and the limit; each row decoded to a key and a label text.
QList<LookupCandidate> rawFirstPage(sqlite3* db, const QString& search) {
    // valuetext, labeljoin and casefold are not built into SQLite; on a connection that does not
    // register them the prepare fails and this throws. The LEFT JOINs keep a city whose country or
    // region is absent.
    static const char* sql =
        "SELECT t.id, valuetext(labeljoin(t.name, lk2.title)) FROM city t"
        " LEFT JOIN country lk1 ON lk1.id = t.country_id LEFT JOIN region lk2 ON lk2.id = lk1.region_id"
        " WHERE t.active = ?1 AND t.country_id = ?2"
        " AND (instr(casefold(valuetext(labeljoin(t.name, lk2.title))), ?3) > 0 OR instr(casefold(valuetext(t.id)), "
        "?3) > 0)"
        " ORDER BY t.name ASC, t.id ASC LIMIT ?4 OFFSET 0";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    // Folded here once, because the statement folds only the label and the key; an unfolded needle
    // with capitals would find nothing.
    const QByteArray needle = search.trimmed().toCaseFolded().toUtf8();
    sqlite3_bind_int64(stmt, 1, 1);
    // The country_id that input() puts on the record; the two have to change together, or the raw
    // page covers other cities.
    sqlite3_bind_int64(stmt, 2, 3);
    sqlite3_bind_text(stmt, 3, needle.constData(), static_cast<int>(needle.size()), SQLITE_TRANSIENT);
    // Asks for one row beyond the page, which is dropped after the loop.
    sqlite3_bind_int64(stmt, 4, LookupCandidateModel::kPageSize + 1);
    QList<LookupCandidate> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite owns these bytes only until the next step, so the QString has to copy them; a
        // null label becomes an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        rows.append(LookupCandidate{SqlValue(static_cast<qint64>(sqlite3_column_int64(stmt, 0))),
                                    text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, 1)) : QString()});
    }
    sqlite3_finalize(stmt);
    if (rows.size() > LookupCandidateModel::kPageSize) rows.removeLast();
    return rows;
}

void BM_LookupFirstPage(benchmark::State& state) {
    PickerData data;
    sqlite3* handle = data.db->connection()->handle();
    bench::RatioTimer timer(state);
    // Carries the row count of the repository's page over to the raw run, which has to find as
    // many. While it is 0 no page has been read yet and the raw run skips the comparison.
    qsizetype shown = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                // Building the conditions is part of the timed work, since opening a picker needs
                // them too. The result is used directly, without waiting, and an empty optional
                // turns into a search without conditions.
                const auto conditions = LookupCandidateFilter(*data.repo, data.input()).buildFilterForLookupAsync();
                const LookupCandidatePage page =
                    EntityRepoLookupQuery(*data.repo)
                        .page(QStringLiteral("city"), kLabel, conditions.value_or(QList<LookupCondition>{}), kSearch,
                              LookupCandidateModel::kPageSize, 0);
                if (page.rows.isEmpty()) throw std::runtime_error("no candidates");
                shown = page.rows.size();
                benchmark::DoNotOptimize(page.rows.size());
            },
            [&] {
                const QList<LookupCandidate> rows = rawFirstPage(handle, kSearch);
                if (rows.size() != shown && shown != 0) throw std::runtime_error("raw page differs");
                benchmark::DoNotOptimize(rows.size());
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["rows"] = static_cast<double>(shown);
}

void BM_LookupPickerStalls(benchmark::State& state) {
    PickerData data;
    // Declared after data and so destroyed before it: the host closes its reader while the
    // database file still exists.
    bench::LookupBenchHost host(data.path, data.meta);
    host.reader().warmUp();
    bench::StallMeter meter;
    bench::LongestStall opening;
    bench::LongestStall keystroke;
    for (auto _ : state) {
        LookupDialog::Inputs inputs{data.input(), kLabel, true, [] { return true; }};
        // A new dialog in each iteration makes every opening start from an empty picker.
        auto* dialog = new LookupDialog(host, inputs);
        meter.runUntilFinished([&](const std::function<void()>& finish) {
            dialog->start();
            dialog->show();
            bench::whenPickerShown(dialog, finish);
        });
        opening.note(meter);
        meter.runUntilFinished([&](const std::function<void()>& finish) {
            // Polling waits until the debounce is over. Before that isLoading() can still be false
            // with the old rows on show, and the run would finish without having measured the
            // search.
            dialog->searchBox()->setText(kSearch);
            // The debounce first, then the new page.
            QTimer::singleShot(LookupDialog::kSearchDelayMs + 5, dialog,
                               [dialog, finish] { bench::whenPickerShown(dialog, finish); });
        });
        keystroke.note(meter);
        // Guards against a stall figure taken from a search that found nothing.
        if (dialog->model()->rowCount() == 0) throw std::runtime_error("no candidates after the search");
        // The poll timer is a child of the dialog and the single shot uses it as context, so
        // neither can fire after this.
        delete dialog;
    }
    opening.report(state, "open_stall", bench::kUiStallTargetMs);
    keystroke.report(state, "keystroke_stall", bench::kUiStallTargetMs);
}

}  // namespace

// A fixed iteration count spares the trial runs that the library would otherwise use to choose
// one, each of which would build the million-row database again.
BENCHMARK(BM_LookupFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LookupPickerStalls)->Unit(benchmark::kMillisecond)->Iterations(3);
