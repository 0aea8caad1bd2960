// Downloading a cloud dump and rebuilding the open database from it beside
// raw SQLCipher inserting the same rows with one prepared statement in one
// transaction. The dump is served by a static file server on 127.0.0.1 in a
// process of its own.
// - ours_ms / raw_ms / ratio: the whole download and rebuild beside the raw
//   inserts of rows already decoded;
// - download_ms: the part of ours_ms that the raw side has no counterpart
//   for: the reply received, parsed and its rows staged;
//   ratio_without_download = (ours_ms - download_ms) / raw_ms, the rebuild
//   from the staged rows beside the raw inserts.
#include "application/builder/new_db_work.h"
#include "application/cloud/cloud_dump_applier.h"
#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_http_client.h"
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "rss_watch.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One row of the dump's record table (six columns), as generated and as
// the raw side binds it.
struct DumpBenchRow {
    qint64 id;
    std::string title;
    qint64 qty;
    double price;
    std::string note;
    std::string placedAt;
};

DumpBenchRow dumpBenchRow(qint64 i) {
    return {i, "Item " + std::to_string(i), i % 97, double(i % 1000) / 4.0, "note for row " + std::to_string(i * 7),
            "2026-03-" + std::to_string(10 + i % 18) + "T10:00:00Z"};
}

// Writes the reply of cloud/dump for `rows` rows of "items" to `path`.
void writeDumpFile(const QString& path, qint64 rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write dump file");
    std::string out =
        R"({"ok":true,"schema":{"tables":[{"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},)"
        R"({"name":"value","type":"text"}]},{"name":"items","columns":[{"name":"id","type":"integer","pk":true},)"
        R"({"name":"title","type":"text"},{"name":"qty","type":"integer"},{"name":"price","type":"numeric"},)"
        R"({"name":"note","type":"text"},{"name":"placed_at","type":"datetime"}]}]},)"
        R"("meta":{"app_meta":[{"key":"schema_version","value":"2"}]},"data":{"items":[)";
    for (qint64 i = 1; i <= rows; ++i) {
        const DumpBenchRow r = dumpBenchRow(i);
        if (i > 1) out += ',';
        out += R"({"id":)" + std::to_string(r.id) + R"(,"title":")" + r.title + R"(","qty":)" + std::to_string(r.qty) +
               R"(,"price":)" + std::to_string(r.price) + R"(,"note":")" + r.note + R"(","placed_at":")" +
               r.placedAt + "\"}";
        if (out.size() > (1 << 20)) {
            file.write(out.data(), qint64(out.size()));
            out.clear();
        }
    }
    out += R"(]},"manifest":{"tables":[{"name":"app_meta","columns":["key","value"],"row_count":1},)"
           R"({"name":"items","columns":["id","title","qty","price","note","placed_at"],"row_count":)" +
           std::to_string(rows) + R"(}]},"server_seq":5})";
    file.write(out.data(), qint64(out.size()));
}

// A static file server (python's http.server) on 127.0.0.1 serving one
// folder, in its own process for the life of this object.
class DumpFileServer {
public:
    explicit DumpFileServer(const QString& folder) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port");
        m_port = probe.serverPort();
        probe.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"),
                                                    QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                    QStringLiteral("--directory"), folder, QString::number(m_port)});
        if (!m_process.waitForStarted(5000)) throw std::runtime_error("file server did not start");
        for (int i = 0; i < 200; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(50)) return;
            QThread::msleep(25);
        }
        throw std::runtime_error("file server not listening");
    }
    ~DumpFileServer() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(3000);
    }
    QUrl url(const QString& file) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(file));
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The served dump and the download request for it.
struct DumpBenchServer {
    explicit DumpBenchServer(qint64 rows) {
        writeDumpFile(dir.path(QStringLiteral("dump.json")), rows);
        QDir().mkpath(dir.path(QStringLiteral("work")));
        server = std::make_unique<DumpFileServer>(dir.path(QString()));
    }
    CloudHttpRequest request() const {
        CloudHttpRequest r;
        r.method = "GET";
        r.url = server->url(QStringLiteral("dump.json"));
        return r;
    }
    bench::ScratchDir dir;
    std::unique_ptr<DumpFileServer> server;
};

CloudHttpClient dumpBenchClient() {
    CloudHttpPolicy policy;
    policy.maxBodyBytes = qint64(4) << 30;
    return CloudHttpClient(policy);
}

// A fresh linked database as the app keeps it, rebuilt from the dump; the
// milliseconds the download took (received, parsed and staged).
double downloadAndRebuild(const DumpBenchServer& served, const QString& dbPath) {
    QFile::remove(dbPath);
    QFile(dbPath).open(QIODevice::WriteOnly);
    const auto db = SqliteDb::openEncrypted(dbPath);
    double downloadMs = 0;
    {
        Sqlite3Executor exec(*db);
        builder::NewDbWork::writeContents(exec);
        SyncLogStore(exec).ensureSchema(false);
        std::optional<CloudDump> dump;
        const auto start = std::chrono::steady_clock::now();
        QCoro::waitFor([&]() -> QCoro::Task<> {
            dump.emplace(co_await CloudDumpReader::download(dumpBenchClient(), served.request()));
        }());
        downloadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        CloudDumpApplier(exec, db->connection(), dbPath, {}).apply(*dump, QStringLiteral("bench"));
    }
    db->dispose();
    return downloadMs;
}

// The same rows, already decoded, through one raw prepared statement in one
// transaction into the same table.
void rawInsertRows(const std::vector<DumpBenchRow>& rows, const QString& dbPath) {
    QFile::remove(dbPath);
    QFile(dbPath).open(QIODevice::WriteOnly);
    const auto db = SqliteDb::openEncrypted(dbPath);
    sqlite3* handle = db->connection()->handle();
    bench::rawExec(handle,
                   "CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT, qty INTEGER, price REAL, note TEXT, "
                   "placed_at TEXT); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO items (id, title, qty, price, note, placed_at) VALUES (?,?,?,?,?,?)", -1,
                       &insert, nullptr);
    for (const DumpBenchRow& r : rows) {
        sqlite3_bind_int64(insert, 1, r.id);
        sqlite3_bind_text(insert, 2, r.title.data(), int(r.title.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, r.qty);
        sqlite3_bind_double(insert, 4, r.price);
        sqlite3_bind_text(insert, 5, r.note.data(), int(r.note.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, r.placedAt.data(), int(r.placedAt.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::rawExec(handle, "COMMIT;");
    db->dispose();
}

// Download and rebuild from a dump of the argument's rows beside raw
// prepared inserts of the same rows; target: at most 2x.
void BM_CloudDumpDownloadRebuild(benchmark::State& state) {
    const qint64 count = state.range(0);
    const DumpBenchServer served(count);
    std::vector<DumpBenchRow> rows;
    rows.reserve(size_t(count));
    for (qint64 i = 1; i <= count; ++i) rows.push_back(dumpBenchRow(i));
    const QString ours = served.dir.path(QStringLiteral("work/ours.bq"));
    const QString raw = served.dir.path(QStringLiteral("work/raw.bq"));
    bench::RatioTimer timer(state);
    double downloadMs = 0;
    for (auto _ : state)
        timer.run([&] { downloadMs += downloadAndRebuild(served, ours); }, [&] { rawInsertRows(rows, raw); });
    timer.report(2.0);
    state.counters["download_ms"] = downloadMs / double(state.iterations());
    const double rawMs = state.counters["raw_ms"].value;
    state.counters["ratio_without_download"] =
        rawMs > 0 ? (state.counters["ours_ms"].value - state.counters["download_ms"].value) / rawMs : 0;
}
BENCHMARK(BM_CloudDumpDownloadRebuild)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Peak resident growth of download and rebuild at 10k rows and at 1M rows;
// the counter is the difference (target under 64 MiB).
void BM_CloudDumpDownloadMemory(benchmark::State& state) {
    const DumpBenchServer small(10'000);
    const DumpBenchServer large(1'000'000);
    double smallMiB = 0;
    double largeMiB = 0;
    for (auto _ : state) {
        for (const auto& [served, figure] : {std::pair{&small, &smallMiB}, std::pair{&large, &largeMiB}}) {
            bench::settleHeap();
            bench::RssWatch watch;
            downloadAndRebuild(*served, served->dir.path(QStringLiteral("work/ours.bq")));
            *figure = watch.stop();
        }
    }
    state.counters["rss_10k_mib"] = smallMiB;
    state.counters["rss_1m_mib"] = largeMiB;
    state.counters["rss_growth_mib"] = largeMiB - smallMiB;
    bench::holdTo(state, "rss_growth_mib", 64.0);
}
BENCHMARK(BM_CloudDumpDownloadMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
