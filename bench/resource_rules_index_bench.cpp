// Opening the resource rules page over an encrypted file of 1M bookings
// whose booking window indexes do not exist yet: the page loads and shows
// its rules on the UI thread, then the indexes of its two rules are built on
// the index builder's connection while the page stays live, until the page
// is settled. The UI thread's longest stall from the page's creation to then
// is held to 100 ms (open_stall_ms); ours_ms is the time until the indexes
// are there, beside raw SQLCipher running the same CREATE INDEX statements
// on the same table in the same run (raw_ms); shown_ms is when the rules
// stood on the page.
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "application/db/index_builder.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "bench_support.h"
#include "booking_fixture.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "stall_meter.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

constexpr int kBookings = 1'000'000;

struct Fixture {
    bench::BookingFixture bookings{kBookings};
    DbSessionProvider sessions;
    std::shared_ptr<DbSession> session;
    QStringList statements;

    Fixture() {
        bookings.storeMeta();
        statements = ResourceRuleRepo(*bookings.exec).bookingIndexStatements(bookings.registry);
        session = std::make_shared<DbSession>(bookings.dir.path(QStringLiteral("bookings.bq")), 1, bookings.db);
        sessions.set(session);
        dropIndexes();
    }
    // Back to a booking table without the window's indexes.
    void dropIndexes() {
        for (const QString& statement : statements)
            bookings.exec->rawUpdate(QStringLiteral("DROP INDEX IF EXISTS ") +
                                     quoteIdentifier(ResourceRuleRepo::createdIndexName(statement)));
    }
    qsizetype present() {
        qsizetype count = 0;
        for (const QString& statement : statements) {
            count += bookings.exec
                         ->rawQuery(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                                    {ResourceRuleRepo::createdIndexName(statement)})
                         .size();
        }
        return count;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ResourceRulesPageOpensBeforeItsIndexes(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.statements.isEmpty()) throw std::runtime_error("no index statements");
    sqlite3* handle = f.bookings.db->connection()->handle();
    // The builder's connection is opened once per database, on its first
    // build; open it before the timing.
    QCoro::waitFor(f.session->indexBuilder()->build({}));
    bench::StallMeter meter;
    bench::LongestStall stall;
    bench::RatioTimer timer(state);
    double shownMs = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                std::unique_ptr<ResourceRulesPage> page;
                QElapsedTimer clock;
                meter.runUntilFinished([&](const std::function<void()>& finish) {
                    clock.start();
                    ResourceRulesPage::Options options;
                    options.sessions = &f.sessions;
                    page = std::make_unique<ResourceRulesPage>(options);
                    page->resize(1280, 720);
                    page->show();
                    ResourceRulesController& controller = page->controller();
                    auto shown = std::make_shared<bool>(false);
                    QObject::connect(&controller, &ResourceRulesController::changed, &meter, [&, shown, finish] {
                        ResourceRulesController& c = page->controller();
                        if (*shown || c.loading()) return;
                        *shown = true;
                        if (c.rules().size() != 2) throw std::runtime_error("the rules are not shown");
                        shownMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
                        if (!c.buildingIndexes()) finish();
                    });
                    QObject::connect(&controller, &ResourceRulesController::indexesSettled, &meter, finish,
                                     Qt::SingleShotConnection);
                });
                stall.note(meter);
                page.reset();
                if (f.present() != f.statements.size()) throw std::runtime_error("indexes not built");
            },
            [&] {
                for (const QString& statement : f.statements) bench::rawExec(handle, statement.toUtf8().constData());
            },
            [&] { f.dropIndexes(); });
        f.dropIndexes();
    }
    timer.report();
    stall.report(state, "open_stall", bench::kUiStallTargetMs);
    state.counters["shown_ms"] = shownMs / static_cast<double>(state.iterations());
    state.counters["index_statements"] = static_cast<double>(f.statements.size());
}

}  // namespace

BENCHMARK(BM_ResourceRulesPageOpensBeforeItsIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);
