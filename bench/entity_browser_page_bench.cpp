// The entity browser page over the 1M-row fixture, as a person uses it:
// opening the page (every UI-thread stall until the grid shows the rows),
// then selecting a row, typing a letter in the search field and switching
// between the narrow and wide layouts, each as the UI thread's own time.
// Beside each figure the controller's own part of the same step (the page
// adds the rest), so the page's cost reads as a ratio.

#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/features/entity_browser/entity_browser_top_bar.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

namespace {

using bench::BrowserFixture;
using bench::BrowserSession;
using bench::LongestStall;
using bench::StallMeter;
using bench::threadCpuMs;

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool rowsShown(const EntityBrowserPage& page) {
    return page.grid() && page.grid()->recordModel()->rowCount() == BrowserFixture::kRows &&
           !page.grid()->showsProgress();
}

// A page shown in its own window over a new controller of the session.
struct ShownPage {
    explicit ShownPage(BrowserSession& session) : controller(session.controller()) {
        window.resize(1200, 800);
        page = new EntityBrowserPage(*controller, session.registry(), {}, &window);
        page->resize(window.size());
        window.show();
    }
    ~ShownPage() {
        delete page;
        controller->dispose();
    }

    std::unique_ptr<EntityBrowserController> controller;
    QWidget window;
    EntityBrowserPage* page = nullptr;
};

// Opening: the page made and shown, its controller's init run, until the
// grid shows the million rows; the longest UI-thread stall of each run.
void BM_BrowserPageOpen(benchmark::State& state) {
    BrowserSession session;
    StallMeter meter;
    LongestStall stall;
    double total = 0;
    for (auto _ : state) {
        std::unique_ptr<ShownPage> shown;
        QTimer poll;
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            shown = std::make_unique<ShownPage>(session);
            QObject::connect(&poll, &QTimer::timeout, [&, finish] {
                if (rowsShown(*shown->page)) {
                    poll.stop();
                    finish();
                }
            });
            poll.start(2);
        });
        stall.note(meter);
        shown.reset();
        settle(50);
    }
    state.counters["to_rows_ms"] = total / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

// The longest busy stretch of the UI thread while one step runs from the
// event loop until `done`.
double stepCpuMs(StallMeter& meter, const std::function<void()>& step, const std::function<bool()>& done) {
    QTimer poll;
    meter.runUntilFinished([&](const std::function<void()>& finish) {
        QObject::connect(&poll, &QTimer::timeout, [&, finish] {
            if (!done()) return;
            poll.stop();
            finish();
        });
        step();
        poll.start(1);
    });
    return meter.longestBusyMs();
}

// Selecting rows, one letter typed into the search field and the two layout
// switches, on a page showing the million rows. Counters: the longest busy
// stretch of the UI thread per kind of step (select_busy_ms, key_ms,
// narrow_ms, wide_ms) and, for the row selection, the same for the
// controller alone without a page (controller_select_busy_ms).
void BM_BrowserPageInteractions(benchmark::State& state) {
    BrowserSession session;
    StallMeter meter;
    ShownPage shown(session);
    EntityBrowserPage& page = *shown.page;
    EntityBrowserController& controller = *shown.controller;
    QElapsedTimer wait;
    wait.start();
    while (!rowsShown(page)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (wait.elapsed() > 120'000) throw std::runtime_error("the page never showed the rows");
    }
    settle(100);

    // The controller alone, for comparison: a second one without a page.
    std::unique_ptr<EntityBrowserController> bare = session.controller();
    QCoro::waitFor(bare->init());

    double select = 0, bareSelect = 0, key = 0, narrow = 0, wide = 0;
    qint64 id = 1000;
    for (auto _ : state) {
        id += 7919;
        const SqlValue wanted(id);
        const auto selected = [](EntityBrowserController& c, const SqlValue& want) {
            return c.state().selectedId == want && !c.state().loadingDetail;
        };
        select = std::max(select, stepCpuMs(
                                      meter, [&] { controller.onRowTap(wanted); },
                                      [&] { return selected(controller, wanted) && page.paneShown(); }));
        bareSelect =
            std::max(bareSelect, stepCpuMs(
                                     meter, [&] { bare->onRowTap(wanted); }, [&] { return selected(*bare, wanted); }));

        // One keystroke: the field, the state, the page's redraw.
        QLineEdit* field = page.topBar()->searchField();
        const double keyStart = threadCpuMs();
        QTest::keyClick(field, Qt::Key_Z);
        QCoreApplication::processEvents();
        key = std::max(key, threadCpuMs() - keyStart);
        QTest::keyClick(field, Qt::Key_Backspace);
        settle(200);
        wait.restart();
        while (!rowsShown(page) && wait.elapsed() < 120'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        const double narrowStart = threadCpuMs();
        shown.window.resize(700, 800);
        QCoreApplication::processEvents();
        shown.window.repaint();
        narrow = std::max(narrow, threadCpuMs() - narrowStart);
        const double wideStart = threadCpuMs();
        shown.window.resize(1200, 800);
        QCoreApplication::processEvents();
        shown.window.repaint();
        wide = std::max(wide, threadCpuMs() - wideStart);
        if (page.isNarrow() || !page.sidebar()) throw std::runtime_error("the page did not come back wide");
    }
    bare->dispose();
    state.counters["select_busy_ms"] = select;
    state.counters["controller_select_busy_ms"] = bareSelect;
    state.counters["key_ms"] = key;
    state.counters["narrow_ms"] = narrow;
    state.counters["wide_ms"] = wide;
    // Each is one stretch of UI-thread work.
    for (const char* figure : {"select_busy_ms", "key_ms", "narrow_ms", "wide_ms"})
        bench::holdTo(state, figure, bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_BrowserPageOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrowserPageInteractions)->Unit(benchmark::kMillisecond)->Iterations(10);
