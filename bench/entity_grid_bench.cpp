// The record grid over the 1M-row "deal" entity of BrowserFixture, grouped by
// a field of 100 values ("stage" = id % 100, added to a copy of the fixture
// file) with the totals of "qty": opening it (UI-thread stalls until the
// grouped lines are painted), collapsing and expanding a group, paging
// through the whole grid, dragging the vertical indicator from top to bottom
// and making cells. The targets are absolute UI-thread times; each step's
// own CPU time on the UI thread is reported beside its wall time, since the
// machine may be shared.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "presentation/widgets/grid/grid_vertical_scroll_indicator.h"

#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

using bench::BrowserFixture;
using bench::BrowserSession;
using bench::StallMeter;
using bench::threadCpuMs;

const QString kStage = QStringLiteral("stage");

// The fixture file copied once, with "stage" on every deal.
const QString& stagedPath() {
    static struct Staged {
        bench::ScratchDir dir;
        QString path;
        Staged() {
            path = dir.path(QStringLiteral("staged.bq"));
            if (!QFile::copy(BrowserFixture::path(), path)) throw std::runtime_error("cannot copy the fixture");
            std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(path);
            {
                Sqlite3Executor exec(*db);
                exec.rawUpdate(QStringLiteral(
                    "ALTER TABLE deal ADD COLUMN stage INTEGER;"
                    "UPDATE deal SET stage = id % 100;"
                    "INSERT INTO meta_field(entity_key, name, label, type, is_hidden, is_readonly, sort_order) "
                    "VALUES ('deal', 'stage', 'Stage', 'int', 0, 0, 6);"
                    "PRAGMA wal_checkpoint(TRUNCATE);"));
            }
            db->dispose();
        }
    } staged;
    return staged.path;
}

// The grid as the browser page hosts it: it takes every finished load of
// the controller, and its preset is the active one grouped by stage with
// the totals of qty.
class HostedGrid {
public:
    explicit HostedGrid(EntityBrowserController& controller) : m_controller(controller) {
        m_grid.resize(1200, 800);
        m_grid.show();
        QObject::connect(&controller, &EntityBrowserController::stream, &m_grid,
                         [this](const EntityBrowserState& s) { apply(s); });
        QObject::connect(&m_grid, &EntityGrid::layoutReady, &m_grid, [this] {
            if (m_grid.recordModel()->rows().size() != BrowserFixture::kRows || !m_onReady) return;
            // Painted: the ready call comes after the next paint.
            m_grid.view()->viewport()->repaint();
            auto ready = std::move(m_onReady);
            m_onReady = nullptr;
            ready();
        });
    }

    void apply(const EntityBrowserState& s) {
        if (s.activeEntity.isEmpty()) return;
        const EntityMeta& meta = m_controller.registry().value(s.activeEntity);
        m_grid.setEntityMeta(meta);
        ViewPreset::Changes grouped;
        grouped.groupBy = QStringList{kStage};
        grouped.totals = QStringList{QStringLiteral("qty")};
        QStringList columns = s.activePreset.columns();
        if (!columns.contains(kStage)) columns.append(kStage);
        grouped.columns = columns;
        m_grid.setPreset(s.activePreset.copyWith(grouped));
        m_grid.setLoading(s.loadingRows);
        if (s.dataRefresh != m_dataRefresh && !s.loadingRows) {
            m_dataRefresh = s.dataRefresh;
            m_grid.setRows(s.rows);
        }
    }
    void whenReady(std::function<void()> ready) { m_onReady = std::move(ready); }

    EntityGrid& grid() { return m_grid; }

private:
    EntityBrowserController& m_controller;
    EntityGrid m_grid;
    int m_dataRefresh = -1;
    std::function<void()> m_onReady;
};

// The UI thread's CPU time and wall time of one step, the step's paint
// included.
struct StepCost {
    double cpuMs = 0;
    double wallMs = 0;
};

StepCost measureStep(QWidget* viewport, const std::function<void()>& step) {
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    step();
    viewport->repaint();
    return {threadCpuMs() - cpu,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
}

struct Worst {
    double cpuMs = 0;
    double wallMs = 0;
    double sumCpuMs = 0;
    int steps = 0;
    void note(const StepCost& cost) {
        cpuMs = std::max(cpuMs, cost.cpuMs);
        wallMs = std::max(wallMs, cost.wallMs);
        sumCpuMs += cost.cpuMs;
        ++steps;
    }
    // The longest step's wall clock held to `target`.
    void report(benchmark::State& state, const std::string& name, bench::Target target) const {
        state.counters[name + "_max_cpu_ms"] = cpuMs;
        state.counters[name + "_max_wall_ms"] = wallMs;
        state.counters[name + "_mean_cpu_ms"] = steps ? sumCpuMs / steps : 0;
        bench::holdTo(state, name + "_max_wall_ms", target);
    }
};

// Opens the large entity grouped: from the controller's init until the
// grouped lines are painted. Every stall of the UI thread counts.
void BM_GridOpenGrouped(benchmark::State& state) {
    BrowserSession session(stagedPath());
    StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    for (auto _ : state) {
        std::unique_ptr<EntityBrowserController> controller = session.controller(BrowserFixture::kEntity);
        auto host = std::make_unique<HostedGrid>(*controller);
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            host->whenReady(finish);
            controller->init();
        });
        stall.note(meter);
        if (host->grid().itemModel()->rowCount() != BrowserFixture::kRows + 100)
            throw std::runtime_error("the grid does not show 100 groups over all rows");
        state.PauseTiming();
        host.reset();
        controller->dispose();
        controller.reset();
        state.ResumeTiming();
    }
    stall.report(state, "stall", bench::kUiStallTargetMs);
    state.counters["open_ms"] = total / static_cast<double>(state.iterations());
}

// A grid showing all rows grouped, for the steps below.
struct OpenGrid {
    BrowserSession session{stagedPath()};
    StallMeter meter;
    std::unique_ptr<EntityBrowserController> controller = session.controller(BrowserFixture::kEntity);
    std::unique_ptr<HostedGrid> host = std::make_unique<HostedGrid>(*controller);

    OpenGrid() {
        meter.runUntilFinished([&](const std::function<void()>& finish) {
            host->whenReady(finish);
            controller->init();
        });
    }
    ~OpenGrid() {
        host.reset();
        controller->dispose();
    }
    EntityGrid& grid() { return host->grid(); }
};

// Collapsing and expanding a group in the middle: the cached tree is
// flattened again, with no regrouping.
void BM_GridCollapseExpand(benchmark::State& state) {
    OpenGrid open;
    EntityGrid& grid = open.grid();
    const QString key = QStringLiteral("0|stage|50");
    Worst collapse;
    Worst expand;
    for (auto _ : state) {
        collapse.note(measureStep(grid.view()->viewport(), [&] { grid.toggleGroup(key); }));
        if (grid.itemModel()->rowCount() != BrowserFixture::kRows + 100 - BrowserFixture::kRows / 100)
            throw std::runtime_error("the group did not collapse");
        expand.note(measureStep(grid.view()->viewport(), [&] { grid.toggleGroup(key); }));
    }
    collapse.report(state, "collapse", bench::kUiStallTargetMs);
    expand.report(state, "expand", bench::kUiStallTargetMs);
}

// Paging down through the whole grid: 2,000 page steps spread evenly from
// the top to the bottom, each followed by its paint.
void BM_GridPageThrough(benchmark::State& state) {
    OpenGrid open;
    QTableView* view = open.grid().view();
    QScrollBar* bar = view->verticalScrollBar();
    Worst page;
    for (auto _ : state) {
        const int steps = 2000;
        for (int i = 0; i <= steps; ++i) {
            const int target = static_cast<int>(static_cast<qint64>(bar->maximum()) * i / steps);
            page.note(measureStep(view->viewport(), [&] { bar->setValue(target); }));
        }
        if (bar->value() != bar->maximum()) throw std::runtime_error("paging did not reach the end");
        bar->setValue(0);
    }
    page.report(state, "page", bench::kUiStallTargetMs);
}

// Dragging the vertical indicator's thumb from the top to the bottom in
// 400 pointer moves.
void BM_GridDragIndicator(benchmark::State& state) {
    OpenGrid open;
    GridVerticalScrollIndicator* indicator = open.grid().verticalIndicator();
    QScrollBar* bar = open.grid().view()->verticalScrollBar();
    Worst drag;
    for (auto _ : state) {
        bar->setValue(0);
        const int x = indicator->width() / 2;
        QTest::mousePress(indicator, Qt::LeftButton, {}, QPoint(x, 2));
        const int moves = 400;
        for (int i = 1; i <= moves; ++i) {
            const int y = 2 + (indicator->height() + 20) * i / moves;
            drag.note(measureStep(open.grid().view()->viewport(), [&] { QTest::mouseMove(indicator, QPoint(x, y)); }));
        }
        QTest::mouseRelease(indicator, Qt::LeftButton, {}, QPoint(x, indicator->height() + 22));
        // The last start counts a partly shown last line as visible: one line
        // short of the scroll bar's end when the view cuts a line.
        if (bar->value() < bar->maximum() - 1) throw std::runtime_error("the drag did not reach the end");
    }
    drag.report(state, "drag", bench::kUiStallTargetMs);
}

// One cell's text at the top, in the middle and at the end of the lines:
// the same cost anywhere.
void BM_GridCellData(benchmark::State& state) {
    OpenGrid open;
    GridItemModel* model = open.grid().itemModel();
    const int rows = model->rowCount();
    const int at = static_cast<int>(state.range(0) * (rows - 1) / 100);
    const int columns = model->columnCount();
    qint64 chars = 0;
    for (auto _ : state) {
        for (int c = 0; c < columns; ++c) chars += model->data(model->index(at, c)).toString().size();
    }
    benchmark::DoNotOptimize(chars);
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * columns), benchmark::Counter::kIsRate);
    bench::holdTo(state, "cells_per_s", bench::kNoTarget);
}

BENCHMARK(BM_GridOpenGrouped)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GridCollapseExpand)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_GridPageThrough)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GridDragIndicator)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_GridCellData)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
