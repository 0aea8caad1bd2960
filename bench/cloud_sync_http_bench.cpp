// A whole sync pass over HTTP, through CloudSyncService::sync, against a
// loopback sink in a process of its own (bin/cloud_sync_sink); beside it the
// same exchange made raw: one QNetworkAccessManager posting the same bodies,
// the replies parsed with nlohmann, and raw SQLCipher running the same
// statements. The pass's own extras (sign-in reuse, the device touch, the
// state keys of app_meta) are counted on our side only.
// - /0, incoming: one page of 10k server changes (half of existing records,
//   half new) fetched and applied; raw: the same request, the reply parsed
//   and the upserts run in one transaction from one prepared statement.
// - /1, outgoing: 10k unsent changes of 10k records loaded, merged, sent in
//   requests of 1000 and marked sent; raw: the log rows read with their JSON
//   decoded, the same requests encoded and posted, their replies parsed and
//   the UPDATE ... sent = 1 run for each.
#include "bench_support.h"
#include "sink_process.h"

#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/memory_credential_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using SyncHttpJson = nlohmann::ordered_json;

// The single size both sides use: it goes to the sink as its argument, sets how many records the
// client seeds, and serves as the cursor value once nothing incoming is wanted.
constexpr qint64 kSyncHttpChanges = 10'000;
// Batch size of the raw side only; 10,000 changes make ten posts. It is a size_t because it is
// compared with ids.size().
constexpr size_t kSyncHttpPerRequest = 1000;

// The sync sink process, serving `kSyncHttpChanges` incoming changes.
class SyncSink : public bench::SinkProcess {
public:
    SyncSink() : SinkProcess(QStringLiteral("cloud_sync_sink"), {QString::number(kSyncHttpChanges)}) {}
};

// An encrypted database linked to the sink's cloud database: `items` with
// `records` rows and, when `unsent`, one unsent upsert per record in the
// change log; a sync service over it.
struct SyncHttpClient {
    // The SQL below inserts into app_meta without creating it, so the open and ensureSchema calls
    // have to come first. Records are named r1 to rN: for i = 120 the row is id 'r120', title
    // 'Item 120', qty 20.
    SyncHttpClient(const SyncSink& sink, qint64 records, bool unsent) {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("sync.bq")));
        Sqlite3Executor exec(*db);
        SyncLogStore(exec).ensureSchema();
        sqlite3* handle = db->connection()->handle();
        const std::string n = std::to_string(records);
        bench::rawExec(handle,
                       ("CREATE TABLE meta_entity(entity_key TEXT PRIMARY KEY, table_name TEXT);"
                        "INSERT INTO meta_entity VALUES('items', 'items');"
                        "CREATE TABLE items(id TEXT PRIMARY KEY, title TEXT, qty INTEGER, note TEXT);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        n +
                        ") INSERT INTO items(id, title, qty, note) SELECT 'r' || i, 'Item ' || i, i % 50, 'note' "
                        "FROM n;"
                        "INSERT INTO app_meta(key, value) VALUES('cloud_db_name', 'bench'), "
                        "('cloud_instance_uid', 'sink');")
                           .c_str());
        // Each log entry repeats the values its record already has, so i = 120 logs title "Item
        // 120" and qty 20. The parentheses around i % 50 matter: in SQLite || binds tighter than
        // %, so without them the JSON text would be broken up.
        if (unsent)
            bench::rawExec(handle, ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
                                    ") INSERT INTO sync_log(table_name, record_id, op, data_json, "
                                    "changed_fields_json, ts, sent) SELECT 'items', 'r' || i, 'upsert', "
                                    "'{\"title\":\"Item ' || i || '\",\"qty\":' || (i % 50) || '}', "
                                    "'[\"title\",\"qty\"]', '2024-03-05T11:07:00.123Z', 0 FROM n;")
                                       .c_str());
        prefs.setString(QStringLiteral("cloud_api_url"), sink.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("bench@example.org"));
        QCoro::waitFor(credentials.write(CredentialStore::kCloudApiKey, QStringLiteral("bench-key")));
        QCoro::waitFor(credentials.write(CredentialStore::kCloudPass, QStringLiteral("bench-pass")));
        // The options carry plain pointers to prefs and credentials, so both must outlive the
        // service. They are filled in before the service is built.
        CloudSyncService::Options options;
        options.prefs = &prefs;
        options.credentials = &credentials;
        options.logFolder = dir.path(QStringLiteral("logs"));
        service = std::make_unique<CloudSyncService>(Sqlite3Executor(*db), db->path(), std::move(options));
    }
    // The order matters: the service is told to stop, its remaining work is waited for, and it is
    // destroyed while the database it was built over is still open. Only then is the database
    // closed.
    ~SyncHttpClient() {
        service->dispose();
        QCoro::waitFor(service->settled());
        service.reset();
        db->dispose();
    }
    sqlite3* handle() const { return db->connection()->handle(); }
    // Runs one pass to its end on the calling thread. A missing result, an error text or a state
    // other than "ok" all throw, so a failed pass cannot be counted as a fast one.
    void sync() {
        const auto result = QCoro::waitFor(service->sync());
        if (!result || !result->error().isEmpty() || readMeta("cloud_sync_state") != QLatin1String("ok"))
            throw std::runtime_error("sync pass failed: " + readMeta("cloud_sync_detail").toStdString());
    }
    // An absent key gives an empty string, the same as a stored empty value.
    QString readMeta(const char* key) {
        const SqlRows rows = Sqlite3Executor(*db).rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"),
                                                           {QString::fromLatin1(key)});
        return rows.empty() ? QString() : rows.front().value(QStringLiteral("value")).toText();
    }
    // Inserts or overwrites, because the constructor does not seed cloud_last_seq.
    // syncHttpIncomingRaw relies on that row being there, as it only updates it.
    void setCursor(qint64 cursor) {
        bench::rawExec(handle(), ("INSERT INTO app_meta(key, value) VALUES('cloud_last_seq', '" +
                                  std::to_string(cursor) + "') ON CONFLICT(key) DO UPDATE SET value = excluded.value")
                                     .c_str());
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes after the
    // database whose file lies in it.
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    std::unique_ptr<CloudSyncService> service;
};

// The raw exchange: one network manager, the same headers and bodies.
class SyncHttpRaw {
public:
    explicit SyncHttpRaw(const SyncSink& sink) : m_url(QUrl(sink.apiBase() + QStringLiteral("/cloud/sync"))) {}
    // Blocks in a local event loop until the reply has finished. An answer that is not JSON makes
    // parse throw, and one without "ok" counts as failed.
    SyncHttpJson post(const SyncHttpJson& body) {
        QNetworkRequest request(m_url);
        request.setRawHeader("X-API-KEY", "bench-key");
        request.setRawHeader("Authorization", "Bearer sink-token");
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        QNetworkReply* reply = m_manager.post(request, QByteArray::fromStdString(body.dump()));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray answer = reply->readAll();
        // The manager would otherwise keep every finished reply until it is destroyed itself.
        reply->deleteLater();
        SyncHttpJson parsed = SyncHttpJson::parse(answer.constBegin(), answer.constEnd());
        if (!parsed.value("ok", false)) throw std::runtime_error("raw sync request failed");
        return parsed;
    }
    // The database name and instance uid match what SyncHttpClient writes to app_meta, and device
    // 7 is the prefix of the client_change_id values in syncHttpOutgoingRaw.
    static SyncHttpJson body(qint64 cursor, SyncHttpJson changes) {
        return {{"db_name", "bench"},
                {"last_seq", cursor},
                {"device_id", 7},
                {"cloud_instance_uid", "sink"},
                {"changes", std::move(changes)}};
    }

private:
    QUrl m_url;
    QNetworkAccessManager m_manager;
};

// Expects `upsert` to be prepared on `handle` with its parameters in the order title, qty, id.
void syncHttpIncomingRaw(SyncHttpRaw& raw, sqlite3* handle, sqlite3_stmt* upsert) {
    const SyncHttpJson reply = raw.post(SyncHttpRaw::body(0, SyncHttpJson::array()));
    bench::rawExec(handle, "BEGIN");
    for (const SyncHttpJson& change : reply["changes"]) {
        const SyncHttpJson& data = change["data"];
        const std::string title = data["title"].get<std::string>();
        const std::string id = change["id"].get<std::string>();
        sqlite3_bind_text(upsert, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(upsert, 2, data["qty"].get<qint64>());
        sqlite3_bind_text(upsert, 3, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(upsert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
        // SQLite refuses new bindings on a stepped statement until it is reset.
        sqlite3_reset(upsert);
    }
    // Written inside the transaction, so the cursor and the rows it covers are committed together.
    // dump() turns the JSON number into plain digits: 10000 is stored as '10000'.
    bench::rawExec(
        handle,
        ("UPDATE app_meta SET value = '" + reply["page_last_seq"].dump() + "' WHERE key = 'cloud_last_seq'").c_str());
    bench::rawExec(handle, "COMMIT");
}

// Reads the log with one select and posts a batch whenever 1000 rows have gathered. The select
// stays open while send() updates the same table; ids come in ascending order, so the rows being
// marked have already been read.
void syncHttpOutgoingRaw(SyncHttpRaw& raw, sqlite3* handle, bench::InListStatements& mark) {
    sqlite3_stmt* pending = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT id, table_name, record_id, op, data_json, changed_fields_json, ts FROM sync_log "
                       "WHERE sent = 0 ORDER BY id ASC",
                       -1, &pending, nullptr);
    std::vector<qint64> ids;
    SyncHttpJson changes = SyncHttpJson::array();
    // ids and changes describe the same batch, entry by entry, and are emptied together. A reply
    // with the wrong number of results throws before any row is marked sent.
    const auto send = [&] {
        const SyncHttpJson reply = raw.post(SyncHttpRaw::body(kSyncHttpChanges, std::move(changes)));
        changes = SyncHttpJson::array();
        if (reply["change_results"].size() != ids.size()) throw std::runtime_error("raw results missing");
        bench::rawExec(handle, "BEGIN");
        // The loop has no increment of its own: bindChunk has to move `start` past the ids it
        // bound, or the loop would not end.
        for (size_t start = 0; start < ids.size();) {
            sqlite3_stmt* stmt = mark.bindChunk(ids, start, 500);
            if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(handle));
            sqlite3_reset(stmt);
        }
        bench::rawExec(handle, "COMMIT");
        ids.clear();
    };
    while (sqlite3_step(pending) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(pending, 0);
        // Copies the column, since SQLite's pointer is valid only until the next step. NULL
        // becomes an empty string, which the JSON parse below would reject with an exception.
        const auto text = [&](int col) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(pending, col));
            return p ? std::string(p, size_t(sqlite3_column_bytes(pending, col))) : std::string();
        };
        // change_ref is the position within the batch, taken before the id is added. Log id 1001,
        // first of the second batch, gets change_ref "0" and client_change_id "7:1001".
        changes.push_back({{"change_ref", std::to_string(ids.size())},
                           {"client_change_id", "7:" + std::to_string(id)},
                           {"table", text(1)},
                           {"id", text(2)},
                           {"op", text(3)},
                           {"data", SyncHttpJson::parse(text(4))},
                           {"changed_fields", SyncHttpJson::parse(text(5))},
                           {"ts", text(6)}});
        ids.push_back(id);
        if (ids.size() == kSyncHttpPerRequest) send();
    }
    sqlite3_finalize(pending);
    // Sends a last, partly filled batch. 10,000 divides evenly by 1000, so nothing is left here
    // unless one of the constants changes.
    if (!ids.empty()) send();
}

void BM_CloudSyncPassHttp(benchmark::State& state) {
    const bool outgoing = state.range(0) == 1;
    // Declared before the client, so the sink is still running while the client's destructor waits
    // for the service to settle.
    SyncSink sink;
    // Incoming seeds only r1 to r5000, leaving the other half of the changes to be inserted as new
    // records.
    SyncHttpClient client(sink, outgoing ? kSyncHttpChanges : kSyncHttpChanges / 2, outgoing);
    SyncHttpRaw raw(sink);
    sqlite3* handle = client.handle();
    const qint64 firstUnsent = 1;
    // Sign-in and device registration happen once, before the timing.
    client.setCursor(kSyncHttpChanges);
    // For outgoing this pass also sends the seeded changes, which is why prepare has to mark them
    // unsent again.
    client.sync();
    // Both sides work on the same tables, so what one has done must be undone before the other is
    // timed. The cursor set here equals the one the raw request bodies carry: the full count for
    // outgoing, 0 for incoming.
    const auto prepare = [&] {
        if (outgoing) {
            client.setCursor(kSyncHttpChanges);
            bench::rawExec(handle, ("UPDATE sync_log SET sent = 0 WHERE id >= " + std::to_string(firstUnsent)).c_str());
        } else {
            client.setCursor(0);
            // Removes the records a previous run inserted: r5001 goes, r5000 stays. The cast is
            // needed because SQLite ranks any text above any number, so without it every row would
            // be deleted.
            bench::rawExec(handle, ("DELETE FROM items WHERE CAST(substr(id, 2) AS INTEGER) > " +
                                    std::to_string(kSyncHttpChanges / 2))
                                       .c_str());
        }
    };
    // Leaves `note` alone: existing records keep theirs and new ones get NULL.
    sqlite3_stmt* upsert = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO items(title, qty, id) VALUES(?, ?, ?) ON CONFLICT(id) DO UPDATE SET title = "
                       "excluded.title, qty = excluded.qty",
                       -1, &upsert, nullptr);
    // The text ends at the open parenthesis because the id list differs from chunk to chunk.
    bench::InListStatements mark(handle, "UPDATE sync_log SET sent = 1 WHERE id IN (");
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                client.sync();
                // A missing count reads as an empty string and so fails this check too.
                if (outgoing && client.readMeta("cloud_pending_count") != QLatin1String("0"))
                    throw std::runtime_error("changes left unsent");
            },
            [&] {
                if (outgoing)
                    syncHttpOutgoingRaw(raw, handle, mark);
                else
                    syncHttpIncomingRaw(raw, handle, upsert);
            },
            prepare);
    }
    timer.report(2.0);
    // Must come before the client leaves scope and closes the connection this statement belongs
    // to.
    sqlite3_finalize(upsert);
    state.counters["changes"] = double(kSyncHttpChanges);
}

}  // namespace

// Each argument is a separate benchmark with its own sink and database: 0 for incoming, 1 for
// outgoing.
BENCHMARK(BM_CloudSyncPassHttp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
