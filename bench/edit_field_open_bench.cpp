// Opening the Edit field dialog for the lookup field t00.f1 of the
// field-path tree benchmarks' database (bench/field_path_tree_fixture.h: 40
// tables of 25 fields, six lookups and three collections each), the way
// "Edit" on the Fields tab opens it: the page reads what the dialog needs,
// among it six path trees of depth 0 and 3, then the dialog is built, shown
// and closed once it has painted.
// - BM_EditFieldOpenCold: the page's tree cache is empty, as at the first
//   opening after a metadata change: the metadata snapshot is read and the
//   trees built.
// - BM_EditFieldOpenWarm: the trees are cached (the dialog opened again).
// StallMeter records the longest UI-thread stall from the click to the
// dialog closed. Beside it raw SQLCipher reads the metadata the opening
// reads (the version, the five metadata tables, the table's formulas,
// relation filters and actions), every value decoded; the counter ratio is
// the longest stall over that read.
#include "bench_support.h"
#include "field_path_tree_fixture.h"
#include "stall_meter.h"

#include "application/builder/builder_field_edit_ops.h"
#include "application/builder/builder_page_state.h"
#include "application/db/db_session_provider.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/builder/edit_field_dialog.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using bench::FieldPathTreeFixture;

// Shows the real dialog modally over the host and closes it after its first
// paint.
class OpenAndCloseDialogs : public builder::BuilderFieldEditDialogs, public QObject {
public:
    explicit OpenAndCloseDialogs(QWidget* host) : m_host(host) {}

    std::optional<builder::EditFieldResult> askEditField(const builder::EditFieldInputs& inputs,
                                                         const Check& check) override {
        EditFieldDialog dialog(inputs, check, m_host);
        m_dialog = &dialog;
        m_painted = false;
        dialog.installEventFilter(this);
        // A dialog that never paints still closes, and the run says so.
        QTimer::singleShot(5000, &dialog, &QDialog::reject);
        dialog.exec();
        m_dialog = nullptr;
        ++opened;
        if (m_painted) ++painted;
        return std::nullopt;
    }
    bool confirmDeleteField(const QString&, const BuilderFieldDeleteImpact&) override { return false; }

    int opened = 0;
    int painted = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_dialog && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, m_dialog, &QDialog::reject);
        }
        return false;
    }

private:
    QWidget* m_host;
    QDialog* m_dialog = nullptr;
    bool m_painted = false;
};

// The metadata reads of one opening, on raw statements, every value decoded.
double rawMetadataReadMs(sqlite3* db) {
    static const char* queries[] = {
        "SELECT \"value\" FROM \"app_meta\" WHERE \"key\" = 'meta_version' LIMIT 1",
        "SELECT * FROM meta_entity ORDER BY sidebar_order, entity_key",
        "SELECT * FROM \"meta_field\" ORDER BY entity_key, sort_order, id",
        "SELECT * FROM \"meta_lookup\" ORDER BY entity_key, id",
        "SELECT * FROM \"meta_relation\" ORDER BY entity_key, sort_order, id",
        "SELECT * FROM \"meta_formula\" ORDER BY entity_key, id",
        "SELECT * FROM \"meta_formula\" WHERE entity_key = 't00' ORDER BY id",
        "SELECT * FROM \"meta_crossfilter\" WHERE entity_key = 't00' ORDER BY id",
        "SELECT * FROM \"meta_action\" WHERE entity_key = 't00' ORDER BY sort_order, id",
    };
    bench::settleHeap();
    QElapsedTimer clock;
    clock.start();
    std::vector<SqlValue> values;
    for (const char* sql : queries) bench::appendQueryValues(db, sql, values);
    benchmark::DoNotOptimize(values.size());
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void runOpenings(benchmark::State& state, bool cold) {
    FieldPathTreeFixture& fixture = FieldPathTreeFixture::instance();
    DbSessionProvider sessions;
    sessions.set(std::make_shared<DbSession>(fixture.path(), 1, fixture.db()));
    builder::BuilderPageState::Environment environment;
    environment.sessions = &sessions;
    builder::BuilderPageState page(environment);
    page.reload();
    page.selectEntity(FieldPathTreeFixture::key(0));
    std::optional<builder::FieldRow> field;
    for (const builder::FieldRow& row : page.fields())
        if (row.name == QLatin1String("f1")) field = row;
    if (!field || page.error()) {
        state.SkipWithError("the lookup field did not load");
        return;
    }
    QWidget host;
    host.resize(1280, 720);
    host.show();
    auto dialogs = std::make_shared<OpenAndCloseDialogs>(&host);
    builder::BuilderFieldEditOps ops(page, dialogs);
    // The warm runs find the trees the first opening built.
    if (!cold) ops.editField(*field);

    sqlite3* handle = fixture.db()->connection()->handle();
    bench::StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    double raw = 0;
    // The raw read runs before the opening in every other iteration, so that
    // neither side always finds the file's pages warmed by the other.
    bool rawFirst = false;
    const auto rawRead = [&] {
        state.PauseTiming();
        raw += rawMetadataReadMs(handle);
        state.ResumeTiming();
    };
    for (auto _ : state) {
        rawFirst = !rawFirst;
        if (rawFirst) rawRead();
        if (cold) {
            state.PauseTiming();
            page.pathTrees().clear();
            state.ResumeTiming();
        }
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            ops.editField(*field);
            finish();
        });
        stall.note(meter);
        if (!rawFirst) rawRead();
    }
    if (dialogs->painted != dialogs->opened || page.error()) state.SkipWithError("the dialog did not open and paint");
    const double n = static_cast<double>(state.iterations());
    state.counters["run_ms"] = total / n;
    state.counters["raw_ms"] = raw / n;
    state.counters["ratio"] = raw > 0 ? stall.ms / (raw / n) : 0;
    bench::holdTo(state, "ratio", bench::kNoTarget);
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

void BM_EditFieldOpenCold(benchmark::State& state) { runOpenings(state, true); }
void BM_EditFieldOpenWarm(benchmark::State& state) { runOpenings(state, false); }

}  // namespace

BENCHMARK(BM_EditFieldOpenCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EditFieldOpenWarm)->Unit(benchmark::kMillisecond)->Iterations(5);
