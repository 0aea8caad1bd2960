// Importing and exporting the 1M-row browser database (BrowserFixture) from
// the gate page. The gate hands the whole-file work (checkpoint, copy under a
// temporary name, rename; for an import also opening the new file) to a
// worker and shows its progress indicator; StallMeter records the longest
// UI-thread stall from the tap until the gate is done.
//
// BM_ExportCopy1M compares the export's file work with raw SQLCipher doing
// the same: open the file with the key, write the log back, copy the bytes,
// open the copy with the key and run quick_check on it (a byte copy of an
// encrypted file: SqliteIntegrityCheck::copyDepth).
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "application/db/db_entry.h"
#include "application/db/db_file_work.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_messages.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "presentation/features/database/db_gate_page.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

void removeDb(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// The gate's dialogs answered at once: the export goes to `exportTarget`,
// the import picks `importSource` and keeps the offered name.
class AnsweringDialogs : public DbGateDialogs {
public:
    QString exportTarget;
    QString importSource;

    std::optional<QString> pickDatabaseFile() override { return importSource; }
    SaveLocation pickExportTarget(const QString&) override { return SaveLocation{exportTarget, false}; }
    std::optional<QString> askName(const QString& initial, bool) override { return initial; }
    bool askDeleteLocal(const QString&) override { return false; }
    bool confirmDeleteFinal(const QString&, bool, bool) override { return false; }
};

// A gate page listing the fixture, with its file dialogs answered.
class FilesGate {
public:
    FilesGate() {
        m_dialogs->exportTarget = m_scratch.path(QStringLiteral("export.bq"));
        m_dialogs->importSource = bench::BrowserFixture::path();
        m_store.saveDbList({DbEntry(QStringLiteral("1"), QStringLiteral("Deals"), bench::BrowserFixture::path(),
                                    QStringLiteral("2026-01-01T00:00:00.000"))});
        m_store.setLastOpenOk(false);
        DbGateState::Environment environment;
        environment.prefs = &m_prefs;
        environment.sessions = &m_sessions;
        environment.documentsFolder = [this] { return m_scratch.path(QStringLiteral("docs")); };
        environment.location = [] { return QUrl(QStringLiteral("/db")); };
        environment.navigate = [this](const QString& to) {
            if (to == QLatin1String("/entities")) m_navigated = true;
        };
        environment.dialogs = m_dialogs;
        m_page = std::make_unique<DbGatePage>(environment);
        m_page->resize(1000, 700);
        m_page->show();
        waitIdle();
        m_page->repaint();
    }

    DbGatePage& page() { return *m_page; }
    const QString& exportTarget() const { return m_dialogs->exportTarget; }
    bool navigated() const { return m_navigated; }

    // Runs the page's event loop until the gate is idle (with its list).
    void waitIdle() {
        QElapsedTimer clock;
        clock.start();
        while ((m_page->state().busy() || m_page->state().entries().isEmpty()) && clock.elapsed() < 120'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_page->state().busy()) throw std::runtime_error("the gate stayed busy");
    }

    // Closes a database the import opened and removes the imported files.
    void resetAfterImport() {
        if (const std::shared_ptr<const DbSession> session = m_sessions.value()) {
            m_sessions.set(nullptr);
            QCoro::waitFor(session->close());
        }
        m_navigated = false;
        QDir(m_scratch.path(QStringLiteral("docs"))).removeRecursively();
        m_store.saveDbList({DbEntry(QStringLiteral("1"), QStringLiteral("Deals"), bench::BrowserFixture::path(),
                                    QStringLiteral("2026-01-01T00:00:00.000"))});
    }

private:
    bench::ScratchDir m_scratch;
    MemoryPreferenceStore m_prefs;
    LastDbStore m_store{m_prefs};
    DbSessionProvider m_sessions;
    std::shared_ptr<AnsweringDialogs> m_dialogs = std::make_shared<AnsweringDialogs>();
    std::unique_ptr<DbGatePage> m_page;
    bool m_navigated = false;
};

// Runs `task` from the event loop with the meter ticking, until the gate is
// idle again; returns the milliseconds it took.
double runGateTask(bench::StallMeter& meter, const std::function<QCoro::Task<>()>& task) {
    return meter.runUntilFinished([&](const std::function<void()>& finish) {
        [](std::function<QCoro::Task<>()> body, std::function<void()> done) -> QCoro::Task<> {
            co_await body();
            done();
        }(task, finish);
    });
}

void BM_GateExport1M(benchmark::State& state) {
    bench::BrowserFixture::path();
    FilesGate gate;
    bench::StallMeter meter;
    bench::LongestStall stall;
    const DbEntry entry = gate.page().state().entries().front();
    double total = 0;
    for (auto _ : state) {
        total += runGateTask(meter, [&] { return gate.page().state().exportDb(entry); });
        stall.note(meter);
        state.PauseTiming();
        if (gate.page().state().error() || !QFile::exists(gate.exportTarget()))
            throw std::runtime_error("the export failed");
        removeDb(gate.exportTarget());
        state.ResumeTiming();
    }
    state.counters["export_ms"] = total / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

void BM_GateImport1M(benchmark::State& state) {
    bench::BrowserFixture::path();
    FilesGate gate;
    bench::StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    for (auto _ : state) {
        total += runGateTask(meter, [&] { return gate.page().state().importDb(); });
        stall.note(meter);
        state.PauseTiming();
        if (!gate.navigated()) throw std::runtime_error("the import did not open the new database");
        gate.resetAfterImport();
        state.ResumeTiming();
    }
    state.counters["import_ms"] = total / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

// Raw SQLCipher: the key, the log written back, the bytes copied, the copy
// checked whole under the key.
void rawExport(const QString& source, const QString& target) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(source).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection db(handle);
    const QByteArray key = applicationDbKey().toUtf8();
    if (sqlite3_key(handle, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        throw std::runtime_error("sqlite3_key failed");
    bench::rawExec(handle, "PRAGMA wal_checkpoint(TRUNCATE);");
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot copy");
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 read; (read = in.read(buffer.data(), buffer.size())) > 0;) out.write(buffer.constData(), read);
    out.close();
    sqlite3* copy = nullptr;
    sqlite3_open_v2(QFile::encodeName(target).constData(), &copy, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection checked(copy);
    if (sqlite3_key(copy, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        throw std::runtime_error("sqlite3_key failed");
    if (checked.query(QStringLiteral("PRAGMA quick_check(3);")).at(0).at(0).toText() != QLatin1String("ok"))
        throw std::runtime_error("the copy is damaged");
}

void BM_ExportCopy1M(benchmark::State& state) {
    const QString source = bench::BrowserFixture::path();
    bench::ScratchDir scratch;
    const QString ours = scratch.path(QStringLiteral("ours.bq"));
    const QString raw = scratch.path(QStringLiteral("raw.bq"));
    const QString intermediate = scratch.path(QStringLiteral("intermediate.bq"));
    const DbGateMessages messages;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const DbFileWork work = DbFileWork::exportCopy(source, ours, intermediate, messages);
                if (work.error) std::rethrow_exception(work.error);
            },
            [&] { rawExport(source, raw); },
            [&] {
                removeDb(ours);
                removeDb(raw);
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["bytes"] = static_cast<double>(QFileInfo(source).size());
}

}  // namespace

BENCHMARK(BM_GateExport1M)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_GateImport1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCopy1M)->Unit(benchmark::kMillisecond)->Iterations(6);
