// Opening the 1M-row browser database (BrowserFixture) from the gate page:
// the page shows its progress indicator while the file work (open, key
// derivation, quick_check, identity) runs on a worker, then publishes the
// session and goes to "/entities". StallMeter records the longest UI-thread
// stall until that navigation.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "application/db/db_entry.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/prefs/memory_preference_store.h"
#include "presentation/features/database/db_gate_page.h"
#include "presentation/features/database/db_gate_tile_flow.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// The gate's surroundings: in-memory preferences listing the fixture, the
// session provider and the application's window the page goes into.
class GateHost {
public:
    GateHost() {
        m_store.saveDbList({DbEntry(QStringLiteral("1"), QStringLiteral("Deals"), bench::BrowserFixture::path(),
                                    QStringLiteral("2026-01-01T00:00:00.000"))});
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_window.resize(1000, 700);
        m_window.show();
        // A first page shown, listed and painted: a process's first gate page
        // loads fonts, styles and glyphs once, which belongs to start-up.
        std::unique_ptr<DbGatePage> page = listedPage();
        page.reset();
    }

    // A new page in the window; with `autoOpen` it opens the last database
    // by itself once shown.
    std::unique_ptr<DbGatePage> page(bool autoOpen) {
        m_store.saveLastPath(bench::BrowserFixture::path());
        m_store.setLastOpenOk(autoOpen);
        DbGateState::Environment environment;
        environment.prefs = &m_prefs;
        environment.sessions = &m_sessions;
        environment.documentsFolder = [this] { return m_documents.path(QStringLiteral("docs")); };
        environment.location = [] { return QUrl(QStringLiteral("/db")); };
        environment.navigate = [this](const QString& to) {
            if (to == QLatin1String("/entities") && m_opened) m_opened();
        };
        auto page = std::make_unique<DbGatePage>(environment);
        page->hide();
        m_window.layout()->addWidget(page.get());
        return page;
    }

    // A page shown with its list, not opening anything.
    std::unique_ptr<DbGatePage> listedPage() {
        std::unique_ptr<DbGatePage> shown = page(false);
        shown->show();
        QElapsedTimer clock;
        clock.start();
        while ((shown->state().busy() || shown->state().entries().isEmpty()) && clock.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (shown->state().entries().isEmpty()) throw std::runtime_error("the gate did not list the database");
        shown->repaint();
        return shown;
    }

    void whenOpened(std::function<void()> opened) { m_opened = std::move(opened); }

    // Checks that `page` published the database, then closes it.
    void closeOpened(DbGatePage& page) {
        const std::shared_ptr<const DbSession> session = m_sessions.value();
        if (!session || page.state().error()) throw std::runtime_error("the gate did not open the database");
        m_sessions.set(nullptr);
        QCoro::waitFor(session->close());
    }

private:
    bench::ScratchDir m_documents;
    MemoryPreferenceStore m_prefs;
    LastDbStore m_store{m_prefs};
    DbSessionProvider m_sessions;
    QWidget m_window;
    std::function<void()> m_opened;
};

// Argument 0: a tap on the database's card in the shown gate; 1: the gate
// shown at start, opening the last database by itself.
void BM_GateOpen1M(benchmark::State& state) {
    const bool autoOpen = state.range(0) == 1;
    GateHost host;
    bench::StallMeter meter;
    bench::LongestStall stall;
    double opening = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<DbGatePage> page = autoOpen ? host.page(true) : host.listedPage();
        state.ResumeTiming();
        opening += meter.runUntilFinished([&](const std::function<void()>& finish) {
            host.whenOpened(finish);
            if (autoOpen)
                page->show();
            else
                emit page->tileFlow()->openRequested(0);
        });
        host.whenOpened(nullptr);
        stall.note(meter);
        state.PauseTiming();
        host.closeOpened(*page);
        page.reset();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = opening / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_GateOpen1M)->Arg(0)->Arg(1)->ArgName("auto_open")->Unit(benchmark::kMillisecond)->Iterations(4);
