// The entity browser over a 1M-row entity (BrowserFixture): opening, a
// record patched into the grid, cells read while scrolling, the model's
// memory and searching, through the real controller, record reader, model
// and a shown QTableView. UI-thread stalls are measured by StallMeter;
// ratios compare with the same reads done directly in the same run, and the
// opening also with raw SQLCipher reading the same rows and labels.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "application/records/entity_rows_reader.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

using bench::BrowserFixture;
using bench::BrowserGrid;
using bench::BrowserSession;
using bench::LongestStall;
using bench::processCpuMs;
using bench::ShownBrowser;
using bench::StallMeter;

// `body`, adding the process CPU time (every thread) it takes to `total`: a
// figure of the work each side of a comparison does that other processes
// taking the cores disturb less than the wall clock.
std::function<void()> withCpuTime(std::function<void()> body, double& total) {
    return [body = std::move(body), &total] {
        const double start = processCpuMs();
        body();
        total += processCpuMs() - start;
    };
}

// Sets ours_cpu_ms, raw_cpu_ms and cpu_ratio.
void reportCpu(benchmark::State& state, double ours, double raw) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_cpu_ms"] = ours / n;
    state.counters["raw_cpu_ms"] = raw / n;
    state.counters["cpu_ratio"] = raw > 0 ? ours / raw : 0;
}

// The grid's columns and sort of the entity's active preset, as a load asks
// for them.
struct GridRead {
    QStringList columns;
    SortSpec sort;
    QStringList searchFields;

    explicit GridRead(BrowserSession& session) {
        const EntityMeta& meta = session.entityRepo().meta(BrowserFixture::kEntity);
        const ViewPreset preset = session.presetRepo().getActivePreset(meta);
        columns = EntityRowsReader::gridColumns(meta, preset);
        sort = preset.sort().value_or(meta.defaultSort);
        searchFields = meta.searchFields;
    }
};

// The labels of the lookup column's distinct keys, as a load resolves them.
std::shared_ptr<const SqlValueMap> lookupLabels(EntityRepo& repo, const SqlTable& table) {
    const int column = table.columns()->indexOf(BrowserFixture::kLookupColumn);
    SqlArgs keys;
    std::unordered_set<SqlValue, SqlValueHash> seen;
    for (qsizetype r = 0; r < table.size(); ++r) {
        if (table.type(r, column) == SqlValue::Type::Null) continue;
        SqlValue key = table.value(r, column);
        if (seen.insert(key).second) keys.push_back(std::move(key));
    }
    return std::make_shared<const SqlValueMap>(
        repo.resolveLabels(BrowserFixture::kTarget, keys, QStringLiteral("name")));
}

// The baseline of a load: the same list call and the same label resolution
// of the lookup column, straight on the main connection.
RecordRows listWithLabels(BrowserSession& session, const GridRead& read) {
    EntityRepo& repo = session.entityRepo();
    SqlTable table = repo.list(read.columns, BrowserFixture::kEntity, std::nullopt, read.sort, read.searchFields).rows;
    auto labels = lookupLabels(repo, table);
    return RecordRows(std::move(table), {{BrowserFixture::kLookupColumn, labels}});
}

void requireRows(const BrowserGrid& grid, qsizetype expected) {
    if (grid.lastState().rows.size() != expected) throw std::runtime_error("the grid shows the wrong number of rows");
}

// A new controller's `init` until its rows are painted in the view, timed
// beside a baseline doing the same reads directly, each side in turns.
// Counters: ours_ms / raw_ms / ratio (wall clock), the same in process CPU
// time (cpu_ratio), the longest UI-thread stall of any open (stall_*) and
// the longest model reset.
class OpenComparison {
public:
    explicit OpenComparison(BrowserSession& session) : m_session(session) {}

    // One untimed open (the reader's connection, the Base preset); the
    // number of rows it showed.
    qsizetype warmUp() {
        bench::openUntilShown(m_session, m_grid, m_meter, m_controller);
        const qsizetype rows = m_grid.lastState().rows.size();
        clear();
        return rows;
    }

    // `raw` is the baseline; `clearRaw` drops what it kept, untimed.
    void run(benchmark::State& state, qsizetype expected, const std::function<void()>& raw,
             const std::function<void()>& clearRaw = {}) {
        LongestStall stall;
        double resetMs = 0;
        double oursCpu = 0;
        double rawCpu = 0;
        const auto ours = withCpuTime(
            [&] {
                bench::openUntilShown(m_session, m_grid, m_meter, m_controller);
                stall.note(m_meter);
                resetMs = std::max(resetMs, m_grid.lastResetMs());
                requireRows(m_grid, expected);
            },
            oursCpu);
        const auto prepare = [&] {
            clear();
            if (clearRaw) clearRaw();
        };
        bench::RatioTimer timer(state);
        for (auto _ : state) timer.run(ours, withCpuTime(raw, rawCpu), prepare);
        prepare();
        timer.report(bench::kNoTarget);
        reportCpu(state, oursCpu, rawCpu);
        stall.report(state, "stall", bench::kUiStallTargetMs);
        state.counters["model_reset_ms"] = resetMs;
    }

private:
    void clear() {
        if (m_controller) m_controller->dispose();
        m_controller.reset();
        m_grid.clear();
    }

    BrowserSession& m_session;
    BrowserGrid m_grid;
    StallMeter m_meter;
    std::unique_ptr<EntityBrowserController> m_controller;
};

// Open: the whole entity, beside the same list and label resolution without
// the controller.
void BM_BrowserOpen(benchmark::State& state) {
    BrowserSession session;
    const GridRead read(session);
    OpenComparison open(session);
    if (open.warmUp() != BrowserFixture::kRows) throw std::runtime_error("rows missing");
    RecordRows direct;
    open.run(
        state, BrowserFixture::kRows,
        [&] {
            direct = listWithLabels(session, read);
            if (direct.size() != BrowserFixture::kRows) throw std::runtime_error("rows missing");
        },
        [&] { direct = {}; });
}

// Patch: after a record was saved (untimed), the grid re-reads it by id,
// resolves its lookup label and patches its row; all on the UI thread.
// Argument: the row (the id is row + 1).
void BM_BrowserPatch(benchmark::State& state) {
    ShownBrowser browser;
    BrowserGrid& grid = browser.grid;
    const SqlValue id(static_cast<qint64>(state.range(0) + 1));
    EntityRepo& repo = browser.session.entityRepo();
    qint64 qty = 100;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (repo.update(BrowserFixture::kEntity, id, SqlRow{{QStringLiteral("qty"), SqlValue(++qty)}}) != 1)
            throw std::runtime_error("the save missed the record");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::optional<SqlRow> record = repo.getById(BrowserFixture::kEntity, id);
        if (!record) throw std::runtime_error("record missing");
        const SqlValue key = record->value(BrowserFixture::kLookupColumn);
        RecordRows::ColumnLabels labels;
        if (!key.isNull())
            labels.insert(BrowserFixture::kLookupColumn, std::make_shared<const SqlValueMap>(repo.resolveLabels(
                                                             BrowserFixture::kTarget, {key}, QStringLiteral("name"))));
        if (!grid.model().patchRow(QStringLiteral("id"), id, *record, labels))
            throw std::runtime_error("row not found");
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const int column = grid.model().rows().columnIndex(QStringLiteral("qty"));
    if (grid.model().rows().value(state.range(0), column) != SqlValue(qty)) throw std::runtime_error("patch not shown");
    state.counters["max_ms"] = longest;
    // The UI-thread part of a field save until the grid shows the row.
    bench::holdTo(state, "max_ms", bench::kFieldSaveUiTargetMs);
}

// Scroll: every cell of a row through the model's data() at the first,
// middle and last row, taking turns so that the machine's noise falls on
// all three alike; beside the same cells read straight from the SqlTable
// and turned into text (what the cells themselves cost: their contents
// differ from row to row). Then the view jumps to each row and paints it.
void BM_BrowserScroll(benchmark::State& state) {
    ShownBrowser browser;
    BrowserGrid& grid = browser.grid;
    const RecordTableModel& model = grid.model();
    const SqlTable& table = model.rows().table();
    const int columns = model.columnCount();
    constexpr std::array<int, 3> kRows = {0, BrowserFixture::kRows / 2, BrowserFixture::kRows - 1};
    constexpr std::array<const char*, 3> kNames = {"0", "500k", "999999"};
    constexpr int kRounds = 200;
    using Clock = std::chrono::steady_clock;
    std::array<Clock::duration, 3> throughModel{};
    std::array<Clock::duration, 3> direct{};
    qint64 callsPerRow = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kRows.size(); ++i) {
            const int row = kRows[i];
            const auto start = Clock::now();
            for (int round = 0; round < kRounds; ++round) {
                for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(model.data(model.index(row, c)));
            }
            const auto middle = Clock::now();
            for (int round = 0; round < kRounds; ++round) {
                for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(table.value(row, c).toText());
            }
            direct[i] += Clock::now() - middle;
            throughModel[i] += middle - start;
        }
        callsPerRow += static_cast<qint64>(kRounds) * columns;
    }
    const auto perCall = [&](Clock::duration d) {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
               static_cast<double>(callsPerRow);
    };
    double fastest = 1e300;
    double slowest = 0;
    for (size_t i = 0; i < kRows.size(); ++i) {
        const double overhead = perCall(throughModel[i]) - perCall(direct[i]);
        state.counters[std::string("data_ns_") + kNames[i]] = perCall(throughModel[i]);
        state.counters[std::string("table_ns_") + kNames[i]] = perCall(direct[i]);
        fastest = std::min(fastest, overhead);
        slowest = std::max(slowest, overhead);
    }
    // The model's own cost per cell (data() less the table's) at the
    // slowest row over the fastest.
    state.counters["model_ns_spread"] = fastest > 0 ? slowest / fastest : 0;
    // The budget asks for the same cost at every row, with no figure.
    bench::holdTo(state, "model_ns_spread", bench::kNoTarget);

    double paint = 0;
    for (int i = 0; i < 6; ++i) {
        const auto start = Clock::now();
        grid.view().scrollTo(model.index(kRows[static_cast<size_t>(i) % kRows.size()], 0),
                             QAbstractItemView::PositionAtCenter);
        grid.view().viewport()->repaint();
        paint = std::max(paint, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["jump_paint_ms"] = paint;
}

// The process's resident memory: the table's large blocks are mapped from
// the system directly, outside what malloc counts.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Memory: what the SqlTable of the list takes, and what the model adds
// beyond it (the labels of the lookup column, the rows' wrapper, the
// model), as resident memory after the heap is settled.
void BM_BrowserModelMemory(benchmark::State& state) {
    BrowserSession session;
    const GridRead read(session);
    EntityRepo& repo = session.entityRepo();
    // The connection's page cache fills once, outside the measure.
    listWithLabels(session, read);
    for (auto _ : state) {
        bench::settleHeap();
        const qint64 start = residentBytes();
        SqlTable table = repo.list(read.columns, BrowserFixture::kEntity, std::nullopt, read.sort).rows;
        bench::settleHeap();
        const qint64 afterTable = residentBytes();
        auto labels = lookupLabels(repo, table);
        auto model = std::make_unique<RecordTableModel>();
        model->setRows(RecordRows(table, {{BrowserFixture::kLookupColumn, labels}}));
        labels.reset();
        bench::settleHeap();
        const qint64 afterModel = residentBytes();
        const double tableBytes = static_cast<double>(afterTable - start);
        const double modelBytes = static_cast<double>(afterModel - afterTable);
        state.counters["table_MB"] = tableBytes / 1e6;
        state.counters["model_extra_MB"] = modelBytes / 1e6;
        state.counters["extra_over_table"] = modelBytes / tableBytes;
        state.counters["model_estimate_MB"] = static_cast<double>(model->rows().extraBytes()) / 1e6;
        bench::holdTo(state, "extra_over_table", bench::kNoTarget);
    }
}

// Search: five keystrokes 50 ms apart in an empty search box over the
// shown 1M rows, until the grid shows the matches; then the box cleared at
// once, until all rows are back. Counters: the longest UI-thread stall of
// each, and the time from the first key to the matches shown.
void BM_BrowserSearchKeystrokes(benchmark::State& state) {
    ShownBrowser browser;
    EntityBrowserController& controller = *browser.controller;
    const EntityBrowserState& shown = browser.grid.lastState();
    LongestStall typingStall;
    LongestStall clearStall;
    double toMatches = 0;
    qsizetype matches = 0;
    const QString text = BrowserFixture::kCyrillicSearch;
    for (auto _ : state) {
        toMatches += browser.untilRowsShown([&] {
            for (int k = 1; k <= text.size(); ++k)
                QTimer::singleShot(50 * (k - 1), &controller, [&, k] { controller.setSearchText(text.left(k)); });
        });
        typingStall.note(browser.meter);
        matches = shown.rows.size();
        if (shown.searchText != text || matches == 0 || matches >= BrowserFixture::kRows)
            throw std::runtime_error("the search did not end with its matches shown");
        browser.untilRowsShown([&] { controller.setSearchText(QString()); });
        clearStall.note(browser.meter);
        requireRows(browser.grid, BrowserFixture::kRows);
    }
    typingStall.report(state, "typing_stall", bench::kUiStallTargetMs);
    clearStall.report(state, "clear_stall", bench::kUiStallTargetMs);
    state.counters["to_matches_ms"] = toMatches / static_cast<double>(state.iterations());
    state.counters["matches"] = static_cast<double>(matches);
}

// The raw read of an opening: the grid's list statement (the same SQL and
// arguments) stepped into a plain table (a reserved cell per value, the
// bytes of texts packed in one buffer), the lookup column's distinct keys
// gathered on the way, and their labels read with one prepared statement
// per chunk size into a key-to-label map.
class RawOpen {
public:
    RawOpen(BrowserSession& session, const GridRead& read)
        : m_db(session.handle()), m_labelStatements(m_db, "SELECT id, name FROM city WHERE id IN (") {
        EntityRepo& repo = session.entityRepo();
        const EntityMeta& meta = repo.meta(BrowserFixture::kEntity);
        EntityRepoQueryBuilder::ListRequest request{read.columns, std::nullopt, read.sort, read.searchFields,
                                                    {},           std::nullopt, {}};
        const auto statement = EntityRepoQueryBuilder::buildList(meta, repo.syncColumns(meta.tableName), request);
        if (!statement) throw std::runtime_error("no statement");
        const QByteArray sql = statement->sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &m_list, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        if (!statement->args.empty()) throw std::runtime_error("the opening's list binds no values");
        for (int c = 0; c < sqlite3_column_count(m_list); ++c)
            if (BrowserFixture::kLookupColumn == QLatin1String(sqlite3_column_name(m_list, c))) m_lookupColumn = c;
        if (m_lookupColumn < 0) throw std::runtime_error("no lookup column");
    }
    ~RawOpen() { sqlite3_finalize(m_list); }
    RawOpen(const RawOpen&) = delete;
    RawOpen& operator=(const RawOpen&) = delete;

    // The rows read.
    qsizetype run() {
        const int columns = sqlite3_column_count(m_list);
        m_cells = {};
        m_cells.reserve(static_cast<size_t>(BrowserFixture::kRows) * static_cast<size_t>(columns));
        m_bytes = {};
        m_bytes.reserve(m_bytesSeen);
        std::unordered_set<qint64> keys;
        keys.reserve(BrowserFixture::kTargets);
        qsizetype rows = 0;
        while (sqlite3_step(m_list) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                Cell cell{sqlite3_column_type(m_list, c), {}, 0};
                switch (cell.type) {
                case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(m_list, c); break;
                case SQLITE_FLOAT: cell.real = sqlite3_column_double(m_list, c); break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_list, c));
                    cell.offset = static_cast<qint64>(m_bytes.size());
                    cell.length = sqlite3_column_bytes(m_list, c);
                    m_bytes.append(bytes, static_cast<size_t>(cell.length));
                    break;
                }
                default: break;
                }
                if (c == m_lookupColumn && cell.type == SQLITE_INTEGER) keys.insert(cell.integer);
                m_cells.push_back(cell);
            }
        }
        sqlite3_reset(m_list);
        m_bytesSeen = m_bytes.size();
        labels(std::vector<qint64>(keys.begin(), keys.end()));
        return rows;
    }

    void clear() {
        m_cells = {};
        m_bytes = {};
        m_labels = {};
    }

private:
    struct Cell {
        int type;
        union {
            qint64 integer;
            double real;
            qint64 offset;
        };
        int length;
    };

    void labels(const std::vector<qint64>& keys) {
        m_labels = {};
        m_labels.reserve(keys.size());
        constexpr size_t kChunk = EntityRepoLabelResolver::kMaxKeysPerStatement;
        for (size_t start = 0; start < keys.size();) {
            sqlite3_stmt* stmt = m_labelStatements.bindChunk(keys, start, kChunk);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
                m_labels.insert_or_assign(sqlite3_column_int64(stmt, 0),
                                          text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, 1)) : QString());
            }
            sqlite3_reset(stmt);
        }
    }

    sqlite3* m_db;
    bench::InListStatements m_labelStatements;
    sqlite3_stmt* m_list = nullptr;
    int m_lookupColumn = -1;
    std::vector<Cell> m_cells;
    std::string m_bytes;
    size_t m_bytesSeen = 0;
    std::unordered_map<qint64, QString> m_labels;
};

// Open beside raw SQLCipher reading the same rows and labels (RawOpen).
void BM_BrowserOpenVsRaw(benchmark::State& state) {
    BrowserSession session;
    const GridRead read(session);
    RawOpen raw(session, read);
    OpenComparison open(session);
    if (open.warmUp() != BrowserFixture::kRows || raw.run() != BrowserFixture::kRows)
        throw std::runtime_error("rows missing");
    open.run(
        state, BrowserFixture::kRows,
        [&] {
            if (raw.run() != BrowserFixture::kRows) throw std::runtime_error("rows missing");
        },
        [&] { raw.clear(); });
}

// The raw side of a Cyrillic search: the list statement with the same
// WHERE (the lookup cell tested against its label inside the query, as the
// load does), stepped through every row and value.
class RawSearch {
public:
    RawSearch(BrowserSession& session, const GridRead& read, const QString& text) : m_db(session.handle()) {
        EntityRepo& repo = session.entityRepo();
        const EntityMeta& meta = repo.meta(BrowserFixture::kEntity);
        GridTextFilter filter;
        filter.needle = GridTextFilter::fold(text);
        filter.columns = read.columns;
        for (const LookupFieldMeta& lookup : meta.lookups) {
            if (lookup.fieldName == BrowserFixture::kLookupColumn)
                filter.lookups.insert(lookup.fieldName, GridTextFilter::lookupLabel(
                                                            repo, repo.meta(lookup.lookupEntity), lookup.labelField));
        }
        EntityRepoQueryBuilder::ListRequest request{read.columns, std::nullopt, read.sort, read.searchFields,
                                                    {},           std::nullopt, filter};
        const auto statement = EntityRepoQueryBuilder::buildList(meta, repo.syncColumns(meta.tableName), request);
        if (!statement) throw std::runtime_error("no statement");
        const QByteArray sql = statement->sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        m_args = statement->args;
    }
    ~RawSearch() { sqlite3_finalize(m_stmt); }

    // The number of rows found.
    qint64 run() {
        sqlite3_reset(m_stmt);
        std::vector<QByteArray> texts;
        texts.reserve(m_args.size());
        for (size_t i = 0; i < m_args.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            if (const auto n = m_args[i].asInteger()) {
                sqlite3_bind_int64(m_stmt, index, *n);
            } else {
                texts.push_back(m_args[i].toText().toUtf8());
                sqlite3_bind_text(m_stmt, index, texts.back().constData(), static_cast<int>(texts.back().size()),
                                  SQLITE_STATIC);
            }
        }
        qint64 rows = 0;
        const int columns = sqlite3_column_count(m_stmt);
        while (sqlite3_step(m_stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(m_stmt, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(m_stmt, c));
                benchmark::DoNotOptimize(sqlite3_column_bytes(m_stmt, c));
            }
        }
        return rows;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    SqlArgs m_args;
};

// A Cyrillic search over the 1M rows: a new controller opening with the
// search text stored, until the grid shows the matches, beside RawSearch.
void BM_BrowserCyrillicSearch(benchmark::State& state) {
    BrowserSession session;
    const GridRead read(session);
    session.uiState().setSearchText(BrowserFixture::kEntity, BrowserFixture::kCyrillicSearch);
    RawSearch raw(session, read, BrowserFixture::kCyrillicSearch);
    OpenComparison open(session);
    const qsizetype expected = open.warmUp();
    if (raw.run() != expected) throw std::runtime_error("the raw search finds other rows");
    open.run(state, expected, [&] {
        if (raw.run() != expected) throw std::runtime_error("rows missing");
    });
    state.counters["matches"] = static_cast<double>(expected);
}

}  // namespace

BENCHMARK(BM_BrowserOpen)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_BrowserOpenVsRaw)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_BrowserPatch)
    ->Arg(0)
    ->Arg(500'000)
    ->Arg(999'999)
    ->ArgName("row")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_BrowserScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserModelMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrowserSearchKeystrokes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrowserCyrillicSearch)->Unit(benchmark::kMillisecond)->Iterations(4);
