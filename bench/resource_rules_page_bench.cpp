// The resource rules page while a diagnostics run over 100k bookings is
// under way: the UI thread's longest stall from the click to the result
// dialog with its lines, and how long the lines take once the dialog is
// shown; the run's time beside raw SQLCipher reading the same rows.
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "bench_support.h"
#include "booking_fixture.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/resource_rules/resource_diagnostics_dialog.h"
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "stall_meter.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr double kLinesTargetMs = 200;

// The page's dialogs answered at once: every record, and the result dialog
// shown until its lines stand there.
class ScriptedDialogs : public ResourceRulesDialogs {
public:
    std::function<void()> onShown;
    // Overwritten by each result dialog, so the benchmark loop has to pick it up before the next
    // run starts.
    double linesMs = 0;
    qsizetype lines = 0;

    // Editing and deleting play no part in this benchmark, so these answers give no draft and no
    // consent.
    QCoro::Task<std::optional<RuleDraft>> rule(std::shared_ptr<const MetaRegistry>,
                                               std::optional<ResourceRuleMeta>) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<ItemDraft>> item(std::shared_ptr<const MetaRegistry>, QString,
                                               std::optional<ResourceRuleItemMeta>) override {
        co_return std::nullopt;
    }
    QCoro::Task<bool> confirmDeleteRule(ResourceRuleMeta) override { co_return false; }
    QCoro::Task<std::optional<DiagnosticsPeriodDraft>> diagnosticsPeriod() override {
        co_return DiagnosticsPeriodDraft::build(DiagnosticsPeriodKind::all, QDate::currentDate(), {}, {});
    }
    QCoro::Task<> diagnosticsResult(ResourceDiagnosticsView view) override {
        // Counted before the view is moved into the dialog, since the moved-from view can't be
        // relied on afterwards.
        violations = view.result.violations.size();
        auto dialog = std::make_unique<ResourceDiagnosticsDialog>(std::move(view));
        // Started once the dialog is constructed, so the time covers showing it and filling in its
        // lines. The wait below pumps events on this same thread, which lets the dialog keep
        // adding lines, and gives up after 10 seconds.
        QElapsedTimer clock;
        clock.start();
        dialog->show();
        // The fixture holds thousands of violations: the dialog shows 80.
        while (dialog->findChildren<QFrame*>(QStringLiteral("diagnosticsLine")).size() <
                   DiagnosticViolationLines::kMaxLines &&
               clock.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        linesMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // Counted again because the wait may have ended on its time limit; the benchmark loop
        // rejects any count other than kMaxLines.
        lines = dialog->findChildren<QFrame*>(QStringLiteral("diagnosticsLine")).size();
        const QLabel* failed = dialog->findChild<QLabel*>(QStringLiteral("diagnosticsFailure"));
        linesFailure = failed ? failed->text() : QString();
        // Called last, when the fields above are set and the dialog still exists: this ends the
        // measured run, and the loop then reads those fields.
        if (onShown) onShown();
        co_return;
    }
    void showMessage(const QString& text) override { failure = text; }

    QString failure;
    qsizetype violations = 0;
    QString linesFailure;
};

void BM_ResourceRulesDiagnosticsStall(benchmark::State& state) {
    bench::BookingFixture fixture(100'000);
    fixture.storeMeta();
    sqlite3* handle = fixture.db->connection()->handle();
    DbSessionProvider sessions;
    // The session works on the fixture's own database, the same one the raw read reaches through
    // handle.
    auto session = std::make_shared<DbSession>(fixture.dir.path(QStringLiteral("bookings.bq")), 1, fixture.db);
    sessions.set(session);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    ResourceRulesPage::Options options;
    options.sessions = &sessions;
    options.dialogs = dialogs;
    // The page holds a plain pointer to sessions, so it is declared after it and destroyed before
    // it. Its initial load is waited out below, which keeps that work out of the stall.
    ResourceRulesPage page(options);
    page.resize(1280, 720);
    page.show();
    while (page.controller().loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    bench::StallMeter meter;
    bench::LongestStall stall;
    double runMs = 0;
    double rawMs = 0;
    double linesMs = 0;
    for (auto _ : state) {
        // The finish callback is stored before the run starts, so the result dialog finds the one
        // for this iteration. The time added therefore includes the wait for the dialog's lines.
        runMs += meter.runUntilFinished([&](const std::function<void()>& finish) {
            dialogs->onShown = finish;
            page.controller().runDiagnostics();
        });
        // Noted before the raw read below, which blocks this same thread.
        stall.note(meter);
        // Keeps the slowest dialog of all iterations, whereas run_ms and raw_ms are averages.
        linesMs = std::max(linesMs, dialogs->linesMs);
        if (!dialogs->failure.isEmpty()) state.SkipWithError(dialogs->failure.toStdString().c_str());
        if (dialogs->lines != DiagnosticViolationLines::kMaxLines) {
            const std::string why = "the dialog showed " + std::to_string(dialogs->lines) + " lines of " +
                                    std::to_string(dialogs->violations) + " violations " +
                                    dialogs->linesFailure.toStdString();
            state.SkipWithError(why.c_str());
        }

        QElapsedTimer clock;
        clock.start();
        std::vector<SqlValue> values;
        bench::appendQueryValues(handle, "SELECT * FROM booking", values);
        // Keeps the compiler from discarding the values as unused.
        benchmark::DoNotOptimize(values.data());
        rawMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["run_ms"] = runMs / iterations;
    state.counters["raw_ms"] = rawMs / iterations;
    // Dividing the sums equals dividing the averages: 900 ms against 300 ms over three iterations
    // gives 3, as does 300 against 100.
    state.counters["ratio"] = runMs / rawMs;
    state.counters["lines_ms"] = linesMs;
    stall.report(state, "stall", bench::kUiStallTargetMs);
    bench::holdTo(state, "lines_ms", kLinesTargetMs);
    // Waits for the session to close while the page, the provider and the fixture still exist.
    QCoro::waitFor(session->close());
}

}  // namespace

BENCHMARK(BM_ResourceRulesDiagnosticsStall)->Unit(benchmark::kMillisecond)->Iterations(3);
