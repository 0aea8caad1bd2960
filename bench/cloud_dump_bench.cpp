// Downloading a cloud dump and rebuilding the open database from it beside
// raw SQLCipher inserting the same rows with one prepared statement in one
// transaction. The dump is served by a static file server on 127.0.0.1 in a
// process of its own.
// - ours_ms / raw_ms / ratio: the whole download and rebuild beside the raw
//   inserts of rows already decoded;
// - download_ms: the part of ours_ms that the raw side has no counterpart
//   for: the reply received, parsed and its rows staged;
//   ratio_without_download = (ours_ms - download_ms) / raw_ms, the rebuild
//   from the staged rows beside the raw inserts;
// - raw_decode_insert_ms: raw SQLCipher decoding the same dump's rows
//   from the file with nlohmann's SAX parser and inserting each as it is
//   read (no transport, staging or checks); ratio_same_work = ours_ms /
//   raw_decode_insert_ms.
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
#include <nlohmann/json.hpp>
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
    return {i,
            "Item " + std::to_string(i),
            i % 97,
            double(i % 1000) / 4.0,
            "note for row " + std::to_string(i * 7),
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
               R"(,"price":)" + std::to_string(r.price) + R"(,"note":")" + r.note + R"(","placed_at":")" + r.placedAt +
               "\"}";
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
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), folder, QString::number(m_port)});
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
    QUrl url(const QString& file) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(file)); }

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

// A new keyed file at `dbPath` holding the dump's record table, a
// transaction open on it and its insert prepared: raw SQLCipher's side.
struct RawItemsTarget {
    explicit RawItemsTarget(const QString& dbPath) {
        QFile::remove(dbPath);
        QFile(dbPath).open(QIODevice::WriteOnly);
        db = SqliteDb::openEncrypted(dbPath);
        handle = db->connection()->handle();
        bench::rawExec(handle,
                       "CREATE TABLE items (id INTEGER PRIMARY KEY, title TEXT, qty INTEGER, price REAL, note TEXT, "
                       "placed_at TEXT); BEGIN;");
        sqlite3_prepare_v2(handle, "INSERT INTO items (id, title, qty, price, note, placed_at) VALUES (?,?,?,?,?,?)",
                           -1, &insert, nullptr);
    }
    // Commits and closes.
    void finish() {
        sqlite3_finalize(insert);
        insert = nullptr;
        bench::rawExec(handle, "COMMIT;");
        db->dispose();
    }
    std::shared_ptr<SqliteDb> db;
    sqlite3* handle = nullptr;
    sqlite3_stmt* insert = nullptr;
};

// The same rows, already decoded, through one raw prepared statement in one
// transaction into the same table.
void rawInsertRows(const std::vector<DumpBenchRow>& rows, const QString& dbPath) {
    RawItemsTarget target(dbPath);
    sqlite3* handle = target.handle;
    sqlite3_stmt* insert = target.insert;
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
    target.finish();
}

// Raw decoding of the dump's record rows with nlohmann's SAX parser, each
// row bound and inserted as soon as it is read: one prepared statement,
// one transaction, the row's texts kept in buffers reused from row to row.
class RawDumpInsertHandler : public nlohmann::json_sax<nlohmann::json> {
public:
    RawDumpInsertHandler(sqlite3* handle, sqlite3_stmt* insert) : m_handle(handle), m_insert(insert) {}
    qint64 inserted = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return integer(qint64(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        if (inRow() && m_key == "price") m_row.price = value;
        return true;
    }
    bool string(string_t& value) override {
        if (!inRow()) return true;
        if (m_key == "title")
            m_row.title.swap(value);
        else if (m_key == "note")
            m_row.note.swap(value);
        else if (m_key == "placed_at")
            m_row.placedAt.swap(value);
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++m_depth;
        return true;
    }
    bool key(string_t& value) override {
        if (m_depth == 1) m_inData = value == "data";
        if (m_depth == 2 && m_inData) m_inItems = value == "items";
        m_key.swap(value);
        return true;
    }
    bool end_object() override {
        if (inRow()) insertRow();
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++m_depth;
        return true;
    }
    bool end_array() override {
        --m_depth;
        if (m_depth == 2) m_inItems = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw std::runtime_error(e.what());
    }

private:
    bool inRow() const { return m_inItems && m_depth == 4; }
    bool integer(qint64 value) {
        if (!inRow()) return true;
        if (m_key == "id")
            m_row.id = value;
        else if (m_key == "qty")
            m_row.qty = value;
        else if (m_key == "price")
            m_row.price = double(value);
        return true;
    }
    void insertRow() {
        sqlite3_bind_int64(m_insert, 1, m_row.id);
        sqlite3_bind_text(m_insert, 2, m_row.title.data(), int(m_row.title.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_insert, 3, m_row.qty);
        sqlite3_bind_double(m_insert, 4, m_row.price);
        sqlite3_bind_text(m_insert, 5, m_row.note.data(), int(m_row.note.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 6, m_row.placedAt.data(), int(m_row.placedAt.size()), SQLITE_STATIC);
        if (sqlite3_step(m_insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(m_handle));
        sqlite3_reset(m_insert);
        ++inserted;
    }
    sqlite3* m_handle;
    sqlite3_stmt* m_insert;
    DumpBenchRow m_row{};
    int m_depth = 0;
    bool m_inData = false;
    bool m_inItems = false;
    std::string m_key;
};

// Raw SQLCipher doing the rebuild's work without its transport, staging
// and checks: the dump file mapped, its rows decoded and inserted as they
// are read into a new keyed file, in one transaction.
void rawDecodeAndInsert(const QString& dumpPath, const QString& dbPath, qint64 count) {
    QFile file(dumpPath);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read dump file");
    const uchar* bytes = file.map(0, file.size());
    if (!bytes) throw std::runtime_error("cannot map dump file");
    RawItemsTarget target(dbPath);
    sqlite3* handle = target.handle;
    sqlite3_stmt* insert = target.insert;
    RawDumpInsertHandler handler(handle, insert);
    const char* text = reinterpret_cast<const char*>(bytes);
    nlohmann::json::sax_parse(text, text + file.size(), &handler);
    target.finish();
    if (handler.inserted != count) throw std::runtime_error("raw decode lost rows");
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
    double rawDecodeMs = 0;
    for (auto _ : state) {
        timer.run([&] { downloadMs += downloadAndRebuild(served, ours); }, [&] { rawInsertRows(rows, raw); });
        const auto start = std::chrono::steady_clock::now();
        rawDecodeAndInsert(served.dir.path(QStringLiteral("dump.json")), raw, count);
        rawDecodeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    timer.report(2.0);
    // Raw doing the decoding and the inserts.
    state.counters["raw_decode_insert_ms"] = rawDecodeMs / double(state.iterations());
    const double sameWorkMs = state.counters["raw_decode_insert_ms"].value;
    state.counters["ratio_same_work"] = sameWorkMs > 0 ? state.counters["ours_ms"].value / sameWorkMs : 0;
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
