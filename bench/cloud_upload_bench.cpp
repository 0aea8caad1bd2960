// The full upload of a database of six-column rows to a loopback sink in a
// process of its own (bin/cloud_upload_sink), through
// CloudSchemaPublishService::publishDbStructure: sign-in, the snapshot with
// its length count and the body written as it is sent. Beside it, raw
// SQLCipher reading the same rows in one read transaction and writing the
// same JSON text (CloudJsonText) into a buffer that is emptied every 64 KiB.
// - ours_ms / raw_ms / ratio: 1M rows;
// - mb_10k, mb_1m: the most the resident set grows during an upload of 10k
//   and of 1M rows; growth_mb = mb_1m - mb_10k, held under 64 MiB;
// - count_ms: the pass that counts the body's exact length for its
//   Content-Length (the sections of an open snapshot measured), which the
//   raw read has no need of; ratio_without_count = (ours_ms - count_ms)
//   / raw_ms, the rest of the upload beside the raw read;
// - transport_ms: as many bytes as the upload's body sent to the same sink
//   through the same transport from a device that only fills them in: the
//   cost of handing a body over to the network, which the raw read has no
//   part of either; ratio_without_count_transport = (ours_ms - count_ms -
//   transport_ms) / raw_ms, the reading and encoding left beside the raw
//   read (the body's reading overlaps its sending, so this is a floor).
#include "bench_support.h"
#include "sink_process.h"
#include "rss_watch.h"

#include "application/cloud/cloud_db_snapshot.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_json_text.h"
#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/cloud/cloud_schema_publish_service.h"
#include "application/cloud/memory_credential_store.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

constexpr double kUploadTargetRatio = 1.5;
constexpr double kUploadGrowthTargetMb = 64;

// The discarding upload sink process.
class UploadSink : public bench::SinkProcess {
public:
    UploadSink() : SinkProcess(QStringLiteral("cloud_upload_sink")) {}
};

QString makeUploadDb(const bench::ScratchDir& dir, const QString& name, int rows) {
    auto db = SqliteDb::openEncrypted(dir.emptyFile(name));
    bench::rawExec(db->connection()->handle(),
                   ("CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT);"
                    "CREATE TABLE meta_field (entity_key TEXT, name TEXT);"
                    "INSERT INTO meta_entity VALUES ('item', 'item');"
                    "INSERT INTO meta_field VALUES ('item', 'id'), ('item', 'name'), ('item', 'code'),"
                    " ('item', 'qty'), ('item', 'price'), ('item', 'city_id');"
                    "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, code TEXT, qty INTEGER, price REAL,"
                    " city_id INTEGER);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(rows) +
                    ") INSERT INTO item SELECT i, 'Item ' || ((i * 7919) % 1000003), 'C-' || (i % 9973), i % 500,"
                    " (i % 10000) / 100.0, 1 + i % 10000 FROM n;")
                       .c_str());
    const QString path = db->path();
    db->dispose();
    return path;
}

struct UploadClient {
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    CloudSchemaPublishService service{prefs, credentials};

    explicit UploadClient(const UploadSink& sink) {
        prefs.setString(QStringLiteral("cloud_api_url"), sink.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("bench@example.org"));
        QCoro::waitFor(credentials.write(CredentialStore::kCloudApiKey, QStringLiteral("bench-key")));
        QCoro::waitFor(credentials.write(CredentialStore::kCloudPass, QStringLiteral("bench-pass")));
    }

    void upload(const QString& path) {
        const CloudSchemaPublishResult result = QCoro::waitFor(service.publishDbStructure(
            std::nullopt, true, path, std::nullopt, std::make_shared<const CloudSchemaPublishMessages>()));
        if (result.dbName != QLatin1String("bench")) throw std::runtime_error("upload refused");
    }
};

// Raw SQLCipher: the file opened with the key, in a read transaction.
sqlite3* rawUploadOpen(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("raw open failed");
    QString escaped = applicationDbKey();
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    bench::rawExec(db, ("PRAGMA key = '" + escaped.toStdString() + "';").c_str());
    bench::rawExec(db, "BEGIN DEFERRED;");
    return db;
}

sqlite3_stmt* rawUploadRows(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM item", -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return stmt;
}

std::vector<QByteArray> rawUploadKeys(sqlite3_stmt* stmt) {
    std::vector<QByteArray> keys;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        QByteArray key = i > 0 ? QByteArrayLiteral(",") : QByteArray();
        const char* name = sqlite3_column_name(stmt, i);
        CloudJsonText::appendString(key, name, qsizetype(qstrlen(name)));
        key += ':';
        keys.push_back(key);
    }
    return keys;
}

// Raw SQLCipher: open with the key, one read transaction, every row of the
// table written as JSON objects into a buffer emptied every 64 KiB.
qint64 rawUploadRead(const QString& path) {
    sqlite3* db = rawUploadOpen(path);
    sqlite3_stmt* stmt = rawUploadRows(db);
    const int count = sqlite3_column_count(stmt);
    const std::vector<QByteArray> keys = rawUploadKeys(stmt);
    QByteArray out;
    out.reserve(128 * 1024);
    qint64 total = 0;
    bool first = true;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        out += first ? "{" : ",{";
        first = false;
        for (int i = 0; i < count; ++i) {
            out += keys[size_t(i)];
            CloudJsonText::appendColumn(out, stmt, i);
        }
        out += '}';
        if (out.size() >= 64 * 1024) {
            total += out.size();
            out.clear();
        }
    }
    total += out.size();
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return total;
}

// Raw SQLCipher's pass that counts the same text's length without writing
// it, as a body announced before it is sent needs: milliseconds of the pass
// alone (the open, with its key derivation, left out).
double rawUploadCountMs(const QString& path) {
    sqlite3* db = rawUploadOpen(path);
    sqlite3_stmt* stmt = rawUploadRows(db);
    const auto start = std::chrono::steady_clock::now();
    const int count = sqlite3_column_count(stmt);
    const std::vector<QByteArray> keys = rawUploadKeys(stmt);
    qint64 total = 0;
    bool first = true;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        total += first ? 2 : 3;
        first = false;
        for (int i = 0; i < count; ++i) total += keys[size_t(i)].size() + CloudJsonText::columnLength(stmt, i);
    }
    benchmark::DoNotOptimize(total);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return ms;
}

// The length count alone: the sections of an upload snapshot opened on the
// file measured, in milliseconds (the open, with its key derivation, is
// left out as the raw read has one too).
double uploadCountMs(const QString& path) {
    const CloudSchemaPublishMessages messages;
    const std::unique_ptr<CloudDbSnapshot> snapshot = CloudDbSnapshot::open(path, messages, {});
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(snapshot->sectionsLength());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A body of `size` blank bytes made as it is read, a sequential device
// like the upload's own.
class UploadFillerDevice : public QIODevice {
public:
    explicit UploadFillerDevice(qint64 size) : m_size(size) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_size - m_given + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_given >= m_size && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_given >= m_size) return -1;
        const qint64 n = std::min(maxSize, m_size - m_given);
        std::memset(data, ' ', size_t(n));
        m_given += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_size;
    qint64 m_given = 0;
};

// The length of the upload's body for the file (head and sections).
qint64 uploadBodyLength(const QString& path) {
    const CloudSchemaPublishMessages messages;
    const std::unique_ptr<CloudDbSnapshot> snapshot = CloudDbSnapshot::open(path, messages, {});
    return snapshot->head().size() + snapshot->sectionsLength() + 1;
}

// `size` bytes sent to the sink's bootstrap through the transport, in
// milliseconds.
double uploadTransportMs(const UploadSink& sink, qint64 size) {
    CloudHttpRequest request;
    request.url = QUrl(sink.apiBase() + QStringLiteral("/cloud/bootstrap"));
    request.bodyDevice = std::make_shared<UploadFillerDevice>(size);
    request.bodyDeviceSize = size;
    const auto start = std::chrono::steady_clock::now();
    const CloudHttpReply reply = QCoro::waitFor(CloudHttpClient().send(std::move(request)));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!reply.body.contains("\"received\":" + QByteArray::number(size))) throw std::runtime_error("sink took less");
    return ms;
}

double uploadPeakMb(UploadClient& client, const QString& path) {
    bench::settleHeap();
    bench::RssWatch watch;
    client.upload(path);
    return watch.stop();
}

void BM_CloudUpload1M(benchmark::State& state) {
    bench::ScratchDir dir;
    const QString small = makeUploadDb(dir, QStringLiteral("small.bq"), 10'000);
    const QString large = makeUploadDb(dir, QStringLiteral("large.bq"), 1'000'000);
    UploadSink sink;
    UploadClient client(sink);
    client.upload(small);

    bench::RatioTimer timer(state);
    double small_mb = 0;
    double large_mb = 0;
    double count_ms = 0;
    double raw_count_ms = 0;
    double transport_ms = 0;
    const qint64 body_length = uploadBodyLength(large);
    for (auto _ : state) {
        timer.run([&] { client.upload(large); }, [&] { benchmark::DoNotOptimize(rawUploadRead(large)); });
        bench::settleHeap();
        count_ms += uploadCountMs(large);
        bench::settleHeap();
        raw_count_ms += rawUploadCountMs(large);
        bench::settleHeap();
        transport_ms += uploadTransportMs(sink, body_length);
        small_mb = std::max(small_mb, uploadPeakMb(client, small));
        large_mb = std::max(large_mb, uploadPeakMb(client, large));
    }
    timer.report(kUploadTargetRatio);
    state.counters["count_ms"] = count_ms / double(state.iterations());
    const double raw_ms = state.counters["raw_ms"].value;
    state.counters["ratio_without_count"] =
        raw_ms > 0 ? (state.counters["ours_ms"].value - state.counters["count_ms"].value) / raw_ms : 0;
    // The same work raw: the count pass the announced length needs, then the
    // read and encoding.
    state.counters["raw_count_ms"] = raw_count_ms / double(state.iterations());
    const double same_work_ms = raw_ms + state.counters["raw_count_ms"].value;
    state.counters["ratio_same_work"] = same_work_ms > 0 ? state.counters["ours_ms"].value / same_work_ms : 0;
    state.counters["transport_ms"] = transport_ms / double(state.iterations());
    state.counters["ratio_without_count_transport"] =
        raw_ms > 0 ? (state.counters["ours_ms"].value - state.counters["count_ms"].value -
                      state.counters["transport_ms"].value) /
                         raw_ms
                   : 0;
    state.counters["mb_10k"] = small_mb;
    state.counters["mb_1m"] = large_mb;
    state.counters["growth_mb"] = large_mb - small_mb;
    bench::holdTo(state, "growth_mb", kUploadGrowthTargetMb);
}

}  // namespace

BENCHMARK(BM_CloudUpload1M)->Unit(benchmark::kMillisecond)->Iterations(2);
