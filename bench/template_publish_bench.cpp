// Publishing the open database as a template (TemplatePublisher: sign-in,
// the package built from the builder's snapshot on a worker thread, the
// POST of templates/publish) to the loopback sink in a process of its own
// (bin/cloud_upload_sink), from a database whose ordinary table holds 1M
// rows and from the same database with that table empty. The package is
// made of the metadata and seed tables only, so the two cost the same.
// - ours_ms / raw_ms / ratio: the 1M-row publish beside raw SQLCipher
//   reading the same metadata tables into JSON rows and encoding them;
// - empty_ms, large_vs_empty_ratio (held under 1.2);
// - stall_*: the UI thread's longest gap while the 1M-row publish runs.
#include "bench_support.h"
#include "sink_process.h"
#include "stall_meter.h"

#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/memory_credential_store.h"
#include "application/db/db_session_provider.h"
#include "application/templates/template_publish_host.h"
#include "application/templates/template_publisher.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// A publish whose cost grew with the ordinary table would break this bound: 115 ms against 100 ms
// passes at 1.15, while 130 ms gives 1.3 and misses it.
constexpr double kPublishLargeVsEmptyTarget = 1.2;

class PublishSink : public bench::SinkProcess {
public:
    PublishSink() : SinkProcess(QStringLiteral("cloud_upload_sink")) {}
};

class PublishBenchHost : public TemplatePublishHost {
public:
    QCoro::Task<std::optional<TemplatePublishFormData>> askPublishForm(TemplatePublishFormData initial) override {
        // The form offered by the publisher is kept as it came except for the uid, so the publish
        // goes on with no dialog and nobody to answer it.
        std::optional<TemplatePublishFormData> form = initial;
        form->templateUid = QStringLiteral("bench");
        co_return form;
    }
    QCoro::Task<bool> askBindPublishedTemplate(TemplatePublishFormData form, bool isDraft) override {
        // Parameters of a coroutine are named: the compiler in use mishandles
        // unnamed ones.
        Q_UNUSED(form);
        // The offer to bind is turned down.
        Q_UNUSED(isDraft);
        co_return false;
    }
};

// A builder database: metadata of 20 entities with a view template each,
// and the ordinary table item with `rows` rows.
QString makePublishDb(const bench::ScratchDir& dir, const QString& name, int rows) {
    auto db = SqliteDb::openEncrypted(dir.emptyFile(name));
    {
        // The executor and the repo work on *db, so they live in a block of their own that ends
        // before the dispose below.
        Sqlite3Executor exec(*db);
        builder::NewDbWork::writeContents(exec);
        BuilderRepo repo(exec);
        for (int e = 0; e < 20; ++e) {
            // Entity 0 is named item because the fill below inserts into that table; the others
            // become entity_1 to entity_19 and add metadata only.
            const QString key = e == 0 ? QStringLiteral("item") : QStringLiteral("entity_%1").arg(e);
            repo.createEntity(key, key, key, false);
            // The fields come out as f0 to f4, the column names that the INSERT into item spells
            // out, so the two must change together.
            for (int f = 0; f < 5; ++f)
                repo.createField(key, key, QStringLiteral("f%1").arg(f), QStringLiteral("F%1").arg(f),
                                 QStringLiteral("text"), f, false, false);
            exec.rawInsert(QStringLiteral("INSERT INTO view_template (template_uid, entity_key, name, columns_json)"
                                          " VALUES (?, ?, 'Base', '[\"f0\",\"f1\"]')"),
                           {QStringLiteral("u-") + key, key});
        }
    }
    // The rows are made inside SQLite by a counting query, with no statement per row. For i =
    // 10000 the row is 'Item 10000', 'C-27' (10000 % 9973), 0 (10000 % 500), 'x', 'y'.
    bench::rawExec(db->connection()->handle(),
                   ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                    ") INSERT INTO item (id, f0, f1, f2, f3, f4) SELECT i, 'Item ' || i, 'C-' || (i % 9973),"
                    " i % 500, 'x', 'y' FROM n;")
                       .c_str());
    const QString path = db->path();
    db->dispose();
    return path;
}

// The publisher is handed pointers to prefs, credentials and sessions, so it is declared after
// them: members are destroyed in reverse order, and it goes while they still exist.
struct PublishClient {
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    DbSessionProvider sessions;
    std::unique_ptr<TemplatePublisher> publisher;
    std::shared_ptr<SqliteDb> db;

    explicit PublishClient(const PublishSink& sink) {
        prefs.setString(QStringLiteral("cloud_api_url"), sink.apiBase());
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral("bench@example.org"));
        // The credential writes are tasks, so each is waited for here; both values are in the
        // store before the publisher is built.
        QCoro::waitFor(credentials.write(CredentialStore::kCloudApiKey, QStringLiteral("bench-key")));
        QCoro::waitFor(credentials.write(CredentialStore::kCloudPass, QStringLiteral("bench-pass")));
        TemplatePublisher::Environment env;
        env.sessions = &sessions;
        env.prefs = &prefs;
        env.credentials = &credentials;
        env.host = std::make_shared<PublishBenchHost>();
        const QString base = sink.apiBase();
        // The lambda outlives this constructor inside the publisher, so it holds its own copy of
        // the address. It ignores the preset it is asked about, which sends each of them to the
        // sink.
        env.account.vendorEndpoints = [base](CloudApiPreset) -> CloudApiEndpointConfig {
            return {base, QStringLiteral("bench-key")};
        };
        publisher = std::make_unique<TemplatePublisher>(env);
        // The bench learns the outcome from this message alone: a text with any other beginning
        // counts as a failed publish, so a change of wording in the publisher has to be followed
        // here.
        QObject::connect(publisher.get(), &TemplatePublisher::message, [](const QString& text) {
            if (!text.startsWith(QLatin1String("Template published")))
                throw std::runtime_error("publish failed: " + text.toStdString());
        });
    }
    // The session is withdrawn before the database is disposed, so the provider no longer offers
    // it when it closes.
    ~PublishClient() {
        sessions.set(nullptr);
        if (db) db->dispose();
    }
    // Each call makes a new connection, even for the path already open, so a publish does not
    // start with pages cached by the connection before it.
    void open(const QString& path) {
        if (db) db->dispose();
        db = SqliteDb::openEncrypted(path);
        sessions.set(std::make_shared<DbSession>(path, 1, db));
    }
    // The opening counts as part of this call. That suits the ratio, because rawMetaEncode opens
    // and keys its own connection too; publishMs is the variant that leaves it out.
    void publish(const QString& path) {
        open(path);
        QCoro::waitFor(publisher->publishCurrentDbAsTemplate());
    }
};

// Raw SQLCipher: every metadata table read into JSON rows (values decoded)
// and the whole object encoded once.
qint64 rawMetaEncode(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("raw open failed");
    QString escaped = applicationDbKey();
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    bench::rawExec(db, ("PRAGMA key = '" + escaped.toStdString() + "';").c_str());
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    // An underscore is a wildcard in LIKE, so it is escaped: 'meta_entity' matches, while a table
    // called 'metadata' would slip through a bare 'meta_%'.
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE 'meta\\_%' ESCAPE '\\'"
                       " OR name LIKE 'view\\_%' ESCAPE '\\' OR name = 'app_meta') ORDER BY name",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    // The ordered JSON type keeps tables and columns in the order they are added instead of
    // sorting them by name.
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    for (const std::string& table : tables) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const char* name = sqlite3_column_name(stmt, i);
                // SQLite types each value, not each column, so the type is asked for every cell;
                // text takes the default branch and is copied into the row before the next step
                // invalidates the pointer.
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: row[name] = sqlite3_column_int64(stmt, i); break;
                case SQLITE_FLOAT: row[name] = sqlite3_column_double(stmt, i); break;
                case SQLITE_NULL: row[name] = nullptr; break;
                default: row[name] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)); break;
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        meta[table] = std::move(rows);
    }
    sqlite3_close_v2(db);
    // Returning the encoded size gives the caller a result to pass to DoNotOptimize, so the
    // encoding has a use and cannot be dropped.
    return qint64(meta.dump().size());
}

// Opening the database and settling the heap happen before the clock starts, so the time is that
// of the publish alone.
double publishMs(PublishClient& client, const QString& path) {
    client.open(path);
    bench::settleHeap();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(client.publisher->publishCurrentDbAsTemplate());
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_TemplatePublish1M(benchmark::State& state) {
    bench::ScratchDir dir;
    const QString empty = makePublishDb(dir, QStringLiteral("empty.bq"), 0);
    const QString large = makePublishDb(dir, QStringLiteral("large.bq"), 1'000'000);
    PublishSink sink;
    PublishClient client(sink);
    // This publish is not measured: whatever the first one sets up once is paid for here and not
    // by the first round.
    client.publish(empty);

    bench::RatioTimer timer(state);
    double emptyTotal = 0;
    double largeTotal = 0;
    bench::LongestStall stall;
    for (auto _ : state) {
        timer.run([&] { client.publish(large); }, [&] { benchmark::DoNotOptimize(rawMetaEncode(large)); });
        // The two sizes are timed one after the other within each round, so a slow spell of the
        // machine tends to touch both sums.
        emptyTotal += publishMs(client, empty);
        largeTotal += publishMs(client, large);
        // The database is reopened before the meter starts, so opening it is not taken for a
        // stall.
        client.open(large);
        bench::StallMeter meter;
        meter.runUntilFinished([&client](const std::function<void()>& finish) {
            // The coroutine lambda captures nothing and gets the client and the callback as
            // parameters. Parameters are copied into the coroutine's frame, while captures would
            // die with this temporary lambda at the first suspension.
            [](PublishClient* c, std::function<void()> done) -> QCoro::Task<> {
                co_await c->publisher->publishCurrentDbAsTemplate();
                done();
            }(&client, finish);
        });
        stall.note(meter);
    }
    // The ratio to the raw side is reported without a limit; the limits are on
    // large_vs_empty_ratio and the stall.
    timer.report(bench::kNoTarget);
    state.counters["empty_ms"] = emptyTotal / double(state.iterations());
    state.counters["large_ms"] = largeTotal / double(state.iterations());
    // Both sums cover the same number of rounds, so their quotient equals that of the averages.
    state.counters["large_vs_empty_ratio"] = largeTotal / emptyTotal;
    bench::holdTo(state, "large_vs_empty_ratio", kPublishLargeVsEmptyTarget);
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

// With a fixed count the library does not call the function again to find one, which would rebuild
// both databases each time.
BENCHMARK(BM_TemplatePublish1M)->Unit(benchmark::kMillisecond)->Iterations(2);
