// A field save of the entity browser over the shown 1M-row entity
// (BrowserFixture), through patchDetailField with its rule guard, write,
// field actions and the grid update, until the grid has painted the saved
// row. Argument 0: the save writes only its own record, so the grid patches
// the row in place; argument 1: a field-change action also updates another
// row of the entity, so the rows are read again through the worker.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "data/repositories/entity_repo.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <stdexcept>

namespace {

using bench::BrowserFixture;
using bench::LongestStall;
using bench::ShownBrowser;
using bench::threadCpuMs;

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The field-change action of "qty" on "deal" for the reload case, removed
// again when the benchmark ends (the fixture file is shared).
class QtyAction {
public:
    QtyAction(EntityRepo& repo, bool touchesAnotherRow) : m_repo(repo), m_active(touchesAnotherRow) {
        if (!m_active) return;
        m_repo.executor().rawInsert(
            QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json) VALUES "
                           "('deal', 'bench_qty', 'field_change', 'qty', ?)"),
            {QStringLiteral(R"([{"type":"sql","sql":"UPDATE \"deal\" SET \"price\" = \"price\" + 0 WHERE \"id\" = 1"}])")});
    }
    ~QtyAction() {
        if (m_active)
            m_repo.executor().rawUpdate(QStringLiteral("DELETE FROM meta_action WHERE action_id = 'bench_qty'"));
    }

private:
    EntityRepo& m_repo;
    bool m_active;
};

void BM_BrowserFieldSave(benchmark::State& state) {
    const bool reload = state.range(0) == 1;
    ShownBrowser browser;
    EntityBrowserController& controller = *browser.controller;
    QtyAction action(browser.session.entityRepo(), reload);
    const SqlValue id(static_cast<qint64>(BrowserFixture::kRows / 2));
    controller.selectRow(id);
    settle(100);
    if (!controller.state().detailRecord) throw std::runtime_error("the record was not selected");
    qint64 qty = 1000;
    LongestStall stall;
    double uiMs = 0;
    double maxUiMs = 0;
    double toRowMs = 0;
    for (auto _ : state) {
        const int loads = controller.state().dataRefresh;
        ++qty;
        const double cpuStart = threadCpuMs();
        toRowMs += browser.untilRowsShown([&] {
            controller.patchDetailField(QStringLiteral("qty"), SqlValue(qty), id);
        });
        const double cpu = threadCpuMs() - cpuStart;
        uiMs += cpu;
        maxUiMs = std::max(maxUiMs, cpu);
        stall.note(browser.meter);
        const EntityBrowserState& shown = browser.grid.lastState();
        if (shown.dataRefresh != loads + 1) throw std::runtime_error("the grid did not follow the save");
        if ((shown.patchFrom(loads) != nullptr) == reload) throw std::runtime_error("patch or reload decided wrong");
        const RecordRows& rows = browser.grid.model().rows();
        const auto row = rows.findRow(QStringLiteral("id"), id);
        if (!row || rows.value(*row, rows.columnIndex(QStringLiteral("qty"))) != SqlValue(qty))
            throw std::runtime_error("the saved value is not shown");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["to_row_ms"] = toRowMs / n;
    state.counters["ui_avg_ms"] = uiMs / n;
    state.counters["ui_max_ms"] = maxUiMs;
    stall.report(state, "stall");
}

}  // namespace

BENCHMARK(BM_BrowserFieldSave)->Arg(0)->Arg(1)->ArgName("reload")->Unit(benchmark::kMillisecond)->Iterations(10);
