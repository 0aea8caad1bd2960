// The whole CSV import flow of the browser (mapping, options, the job in
// slices behind the progress dialog, the result, the reload of the rows)
// importing 1M rows into a copy of the browser fixture, with the stall meter
// ticking.
#include "bench_support.h"

#include "browser_fixture.h"
#include "stall_meter.h"

#include "presentation/widgets/csv_import/csv_import_message_dialog.h"
#include "presentation/widgets/csv_import/csv_import_options_dialog.h"
#include "presentation/widgets/csv_import/csv_mapping_dialog.h"
#include "presentation/features/entity_browser/run_csv_import.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/utils/file_dialogs.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

// The same constant sets the number of lines written to the CSV file and the growth expected of
// the city table, so a lost or doubled row fails the run.
constexpr int kRows = 1'000'000;

// Answers the open dialog with one path.
class FixedOpenDialog : public FileDialogs {
public:
    QString file;
    QCoro::Task<SaveAnswer> pickSavePath(QWidget*, QString) override { co_return SaveAnswer{}; }
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString, QStringList) override {
        // A copy: GCC 12 moves a member named in co_return.
        co_return std::optional<QString>(file);
    }
};

// Presses through the flow's dialogs as they show: Import, Continue, and
// Later on the result and then OK on its hint.
class FlowAnswers : public QObject {
public:
    // The timer ticks only while an event loop runs, so the dialogs are answered inside
    // runUntilFinished. Each dialog waits for the next 2 ms tick, and that wait is part of the
    // measured flow time.
    explicit FlowAnswers(QWidget& page) : m_page(page) {
        connect(&m_poll, &QTimer::timeout, this, &FlowAnswers::answer);
        m_poll.start(2);
    }

private:
    template <typename Dialog>
    Dialog* fresh() {
        // The search covers the whole tree below the page. A closed dialog can stay a child until
        // it is deleted, hence the visibility test; m_done skips one that was pressed but still
        // shows.
        for (Dialog* d : m_page.findChildren<Dialog*>())
            if (d->isVisible() && !m_done.contains(d)) return d;
        return nullptr;
    }
    void answer() {
        if (auto* d = fresh<CsvMappingDialog>()) {
            // The dialog is recorded before the click because click() runs the connected slots at
            // once. If a slot runs an event loop, the next tick must not press the same dialog
            // again.
            m_done.insert(d);
            d->importButton()->click();
        } else if (auto* o = fresh<CsvImportOptionsDialog>()) {
            m_done.insert(o);
            o->continueButton()->click();
        } else if (auto* m = fresh<CsvImportMessageDialog>()) {
            m_done.insert(m);
            // The result and its hint share this class, so they are told apart by object: each one
            // gets a single press on its first button.
            m->buttons().front()->click();
        }
    }

    QWidget& m_page;
    QTimer m_poll;
    // The pointers serve only as identities and are not dereferenced, so an entry may outlive its
    // dialog.
    QSet<QObject*> m_done;
};

qint64 rawCount(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK || sqlite3_step(s) != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
    const qint64 n = sqlite3_column_int64(s, 0);
    // After one SQLITE_ROW the statement is still active and holds its read transaction;
    // finalizing it releases that before the flow writes through the session.
    sqlite3_finalize(s);
    return n;
}

void BM_CsvImportFlowStall(benchmark::State& state) {
    bench::ScratchDir dir;
    FixedOpenDialog dialogs;
    dialogs.file = dir.path(QStringLiteral("cities.csv"));
    {
        QFile file(dialogs.file);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the CSV file");
        QByteArray block = "name\n";
        for (int n = 1; n <= kRows; ++n) {
            block += "Imported city " + QByteArray::number(n) + '\n';
            if (block.size() > (1 << 20)) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }
    bench::StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new name each time: the last copy's log must not meet this one.
        const QString copy = dir.path(QStringLiteral("flow%1.bq").arg(++round));
        if (!QFile::copy(bench::BrowserFixture::path(), copy)) throw std::runtime_error("cannot copy the fixture");
        auto session = std::make_unique<bench::BrowserSession>(copy);
        auto controller = session->controller(bench::BrowserFixture::kTarget);
        QWidget page;
        page.resize(900, 700);
        page.show();
        meter.runUntilFinished([&](const std::function<void()>& finish) {
            // The coroutine lambda captures nothing and takes everything as parameters. Parameters
            // are kept in the coroutine's frame, while captures would die with the temporary
            // lambda at the first suspension.
            [](EntityBrowserController& c, std::function<void()> done) -> QCoro::Task<> {
                co_await c.init();
                done();
            }(*controller, finish);
        });
        // The fixture may already hold cities, so the check below compares the growth, not the
        // total.
        const qint64 before = rawCount(session->handle(), "SELECT count(*) FROM city");
        FlowAnswers answers(page);
        state.ResumeTiming();
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            CsvImportFlow flow;
            flow.page = &page;
            flow.controller = controller.get();
            flow.dialogs = &dialogs;
            flow.toast = [](const QString& text) { fprintf(stderr, "%s\n", qPrintable(text)); };
            flow.documentsFolder = dir.path(QString());
            // The flow is passed by copy because the local one is gone once the outer lambda
            // returns, which can be long before the import ends.
            [](CsvImportFlow f, EntityMeta meta, std::function<void()> done) -> QCoro::Task<> {
                co_await runCsvImport(std::move(f), std::move(meta));
                done();
            }(flow, session->registry()->value(bench::BrowserFixture::kTarget), finish);
        });
        stall.note(meter);
        state.PauseTiming();
        if (rawCount(session->handle(), "SELECT count(*) FROM city") != before + kRows)
            throw std::runtime_error("the flow imported " +
                                     std::to_string(rawCount(session->handle(), "SELECT count(*) FROM city") - before) +
                                     " rows");
        // The controller was obtained from the session, so it is destroyed first.
        controller.reset();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["flow_ms"] = total / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_CsvImportFlowStall)->Unit(benchmark::kMillisecond)->Iterations(2);
