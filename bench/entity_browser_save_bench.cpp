// A field save of the entity browser over the shown 1M-row entity
// (BrowserFixture), through patchDetailField with its rule guard, write,
// field actions and the grid update, until the grid has painted the saved
// row. Argument 0: the save writes only its own record, so the grid patches
// the row in place; argument 1: a field-change action also updates another
// row of the entity, so the rows are read again through the worker. The
// grid is the page's EntityGrid following the controller as the page does:
// a patched row in place, new rows swapped in with the scroll position and
// the selected line kept. Beside it, raw SQLCipher does the same work on the same file:
// the record's UPDATE (and the action's), and for argument 1 the read of the
// grid's rows. The target bounds the longest stretch of the UI thread's
// work in any save (stall_busy_ms).
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "data/repositories/entity_repo.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QEvent>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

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

const char* const kActionSql = R"(UPDATE "deal" SET "price" = "price" + 0 WHERE "id" = 1)";

// The field-change action of "qty" on "deal" for the reload case, removed
// again when the benchmark ends (the fixture file is shared).
class QtyAction {
public:
    QtyAction(EntityRepo& repo, bool touchesAnotherRow) : m_repo(repo), m_active(touchesAnotherRow) {
        if (!m_active) return;
        m_repo.executor().rawInsert(
            QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json) VALUES "
                           "('deal', 'bench_qty', 'field_change', 'qty', ?)"),
            {QStringLiteral(
                R"([{"type":"sql","sql":"UPDATE \"deal\" SET \"price\" = \"price\" + 0 WHERE \"id\" = 1"}])")});
    }
    ~QtyAction() {
        if (m_active)
            m_repo.executor().rawUpdate(QStringLiteral("DELETE FROM meta_action WHERE action_id = 'bench_qty'"));
    }

private:
    EntityRepo& m_repo;
    bool m_active;
};

// The browser page's grid: an EntityGrid shown with the entity's preset
// that follows the controller's states as the page does (followStateRows,
// loading while the rows are not the view's, the selected record), with the
// selected line scrolled into view; tells when it has painted rows it took.
class PageGrid : public QObject {
public:
    PageGrid(EntityBrowserController& controller, const EntityMeta& meta, int scrollTo) {
        const EntityBrowserState& state = controller.state();
        m_grid.setEntityMeta(meta);
        m_grid.setPreset(state.activePreset);
        m_grid.recordModel()->setRows(state.rows);
        m_grid.setLoading(!state.rowsCurrent());
        m_shown = state.dataRefresh;
        m_grid.resize(1200, 800);
        m_grid.show();
        m_grid.view()->verticalScrollBar()->setValue(scrollTo);
        m_grid.view()->viewport()->installEventFilter(this);
        QObject::connect(&controller, &EntityBrowserController::stream, this, [this](const EntityBrowserState& s) {
            const int before = m_shown;
            followStateRows(*m_grid.recordModel(), s, m_shown, QStringLiteral("id"));
            m_grid.setLoading(!s.rowsCurrent());
            m_grid.setSelectedId(s.selectedId);
            m_state = s;
            if (m_shown == before) return;
            m_pending = true;
            m_grid.view()->viewport()->update();
        });
    }

    // Calls `shown` once the grid has painted the rows of the next state it
    // takes.
    void whenShown(std::function<void()> shown) {
        m_pending = false;
        m_onShown = std::move(shown);
    }

    EntityGrid& grid() { return m_grid; }
    const EntityBrowserState& lastState() const { return m_state; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_pending || !m_onShown) return;
                    m_pending = false;
                    auto shown = std::move(m_onShown);
                    m_onShown = nullptr;
                    shown();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    EntityGrid m_grid;
    EntityBrowserState m_state;
    int m_shown = 0;
    bool m_pending = false;
    std::function<void()> m_onShown;
};

// The same work on the raw handle: the record's UPDATE (and the action's),
// and with a reload the read of the grid's rows.
void rawSave(sqlite3* db, qint64 qty, qint64 id, bool reload) {
    sqlite3_stmt* update = nullptr;
    if (sqlite3_prepare_v2(db, R"(UPDATE "deal" SET "qty" = ? WHERE "id" = ?)", -1, &update, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_int64(update, 1, qty);
    sqlite3_bind_int64(update, 2, id);
    const int stepped = sqlite3_step(update);
    sqlite3_finalize(update);
    if (stepped != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    if (!reload) return;
    bench::rawExec(db, kActionSql);
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(db, R"(SELECT "id", "name", "code", "city_id", "price", "qty" FROM "deal" ORDER BY "id")",
                           -1, &read, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    benchmark::DoNotOptimize(bench::stepAllRows(read));
    sqlite3_finalize(read);
}

void BM_BrowserFieldSave(benchmark::State& state) {
    const bool reload = state.range(0) == 1;
    ShownBrowser browser;
    // The page's grid follows the controller from here on.
    browser.grid.clear();
    EntityBrowserController& controller = *browser.controller;
    QtyAction action(browser.session.entityRepo(), reload);
    const qint64 recordId = BrowserFixture::kRows / 2;
    const SqlValue id(recordId);
    PageGrid grid(controller, controller.activeMeta(), static_cast<int>(recordId - 10));
    controller.selectRow(id);
    settle(100);
    if (!controller.state().detailRecord) throw std::runtime_error("the record was not selected");
    QScrollBar& scroll = *grid.grid().view()->verticalScrollBar();
    const int scrolled = scroll.value();
    qint64 qty = 1000;
    LongestStall stall;
    bench::RatioTimer timer(state);
    double uiMs = 0;
    double maxUiMs = 0;
    double toRowMs = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                const int loads = controller.state().dataRefresh;
                ++qty;
                const double cpuStart = threadCpuMs();
                toRowMs += browser.meter.runUntilFinished([&](const std::function<void()>& finish) {
                    grid.whenShown(finish);
                    controller.patchDetailField(QStringLiteral("qty"), SqlValue(qty), id);
                });
                const double cpu = threadCpuMs() - cpuStart;
                uiMs += cpu;
                maxUiMs = std::max(maxUiMs, cpu);
                stall.note(browser.meter);
                const EntityBrowserState& shown = grid.lastState();
                if (shown.dataRefresh != loads + 1) throw std::runtime_error("the grid did not follow the save");
                if ((shown.patchFrom(loads) != nullptr) == reload)
                    throw std::runtime_error("patch or reload decided wrong");
                const RecordRows& rows = grid.grid().recordModel()->rows();
                const auto row = rows.findRow(QStringLiteral("id"), id);
                if (!row || rows.value(*row, rows.columnIndex(QStringLiteral("qty"))) != SqlValue(qty))
                    throw std::runtime_error("the saved value is not shown");
                if (scroll.value() != scrolled || grid.grid().itemModel()->selectedItem() != static_cast<int>(*row))
                    throw std::runtime_error("the grid lost its place");
            },
            [&] { rawSave(browser.session.handle(), ++qty, recordId, reload); });
    }
    timer.report();
    const double n = static_cast<double>(state.iterations());
    state.counters["to_row_ms"] = toRowMs / n;
    state.counters["ui_avg_ms"] = uiMs / n;
    state.counters["ui_max_ms"] = maxUiMs;
    stall.report(state, "stall", bench::kUiStallTargetMs);
    // No stretch of the UI thread's work for a save, the reload's swap of a
    // million rows included, goes over the budget. ui_avg_ms and ui_max_ms
    // also count the event loop's own turns while the worker reads (the
    // loading bar's frames, the meter's ticks), about 40 ms of a reload.
    bench::holdTo(state, "stall_busy_ms", bench::kFieldSaveUiTargetMs);
}

}  // namespace

BENCHMARK(BM_BrowserFieldSave)->Arg(0)->Arg(1)->ArgName("reload")->Unit(benchmark::kMillisecond)->Iterations(10);
