// Bulk update of the 1M-row entity of BrowserFixture (one constant and one
// computed field) on the dialog's path (the long write job: chunks in one
// transaction, the event loop served between slices, the progress dialog
// shown) beside EntityRepo::bulkUpdateByIds run in one go on the same file,
// each with its log copied back into the file. The longest UI-thread stall of
// the job is reported beside the ratio.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "data/repositories/entity_repo.h"
#include "presentation/features/bulk_update/bulk_update_job_runner.h"

#include <QFile>
#include <QThreadPool>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using bench::BrowserFixture;
using bench::BrowserSession;
using bench::LongestStall;
using bench::StallMeter;

// The job as the dialog starts it; `finish` once it ended.
QCoro::Task<> runJob(BulkUpdateJobRun run, std::optional<BulkUpdateResult>* result, std::function<void()> finish) {
    *result = co_await runBulkUpdateJob(std::move(run));
    finish();
}

void BM_BulkUpdateJob(benchmark::State& state) {
    // A copy: the updates must not change the file the other benchmarks read.
    bench::ScratchDir dir;
    const QString path = dir.path(QStringLiteral("bulk_job.bq"));
    if (!QFile::copy(BrowserFixture::path(), path)) throw std::runtime_error("cannot copy the browser fixture");
    BrowserSession session(path);
    EntityRepo& repo = session.entityRepo();

    QList<SqlValue> ids;
    ids.reserve(BrowserFixture::kRows);
    for (int i = 1; i <= BrowserFixture::kRows; ++i) ids.append(SqlValue(i));
    const QList<BulkUpdateSpec> specs{
        {QStringLiteral("name"), BulkUpdateMode::Constant, SqlValue("renamed"), std::nullopt},
        {QStringLiteral("price"), BulkUpdateMode::Computed, {}, QStringLiteral("t.\"qty\" * 2")}};

    QWidget window;
    window.resize(1000, 700);
    window.show();
    StallMeter meter;
    LongestStall stalls;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                std::optional<BulkUpdateResult> result;
                meter.runUntilFinished([&](const std::function<void()>& finish) {
                    BulkUpdateJobRun run;
                    run.parent = &window;
                    run.work = std::make_unique<BulkUpdateWork>(repo, BrowserFixture::kEntity, ids, specs);
                    runJob(std::move(run), &result, finish);
                });
                stalls.note(meter);
                if (!result || result->updated != BrowserFixture::kRows)
                    throw std::runtime_error("the job missed records");
                // The job's commit leaves copying the log back into the file to
                // a worker, which the one-go update does inside its COMMIT: the
                // job is timed until that copy is done too (the stall meter has
                // stopped; the UI thread has nothing to do in it), and the copy
                // cannot run into the next measured update.
                QThreadPool::globalInstance()->waitForDone();
            },
            [&] {
                const BulkUpdateResult result = repo.bulkUpdateByIds(BrowserFixture::kEntity, ids, specs);
                if (result.updated != BrowserFixture::kRows) throw std::runtime_error("bulk update missed records");
            },
            [&] { bench::rawExec(session.handle(), "DELETE FROM sync_log"); });
    }
    timer.report(bench::kNoTarget);
    stalls.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_BulkUpdateJob)->Unit(benchmark::kMillisecond)->Iterations(2);
