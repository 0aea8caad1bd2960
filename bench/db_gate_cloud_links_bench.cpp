// The gate's link load over a catalogue of 50 encrypted files, 10 of them
// linked to the cloud and one holding 1M unsent change-log entries: the
// one-time backfill reads the link of every file, then the unlink question
// counts the unsent entries of the large one. Both run on a worker thread
// with their own connections; StallMeter records the longest UI-thread
// stall. The raw side opens each file with its key, reads the same two
// app_meta keys and counts the same rows, one file after another.
#include "bench_support.h"
#include "stall_meter.h"

#include "application/db/db_entry.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "core/config/db_key.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/sqlite_connection.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// The fixture's sizes also serve as expected results: both sides compare what they read with these
// numbers, so a change here changes the data and the checks together.
constexpr int kGateFiles = 50;
constexpr int kGateLinked = 10;
constexpr int kGateUnsentRows = 1'000'000;

// The catalogue's files, made once per process.
class GateCloudFiles {
public:
    // The static local is built on the first call and lives until the process ends, so later runs
    // of the benchmark reuse the same files.
    static GateCloudFiles& instance() {
        static GateCloudFiles files;
        return files;
    }
    const QList<DbEntry>& entries() const { return m_entries; }
    const QString& large() const { return m_large; }

private:
    GateCloudFiles() {
        for (int i = 0; i < kGateFiles; ++i) {
            const QString file = m_dir.emptyFile(QStringLiteral("db_%1.bq").arg(i));
            // The raw side opens this file with applicationDbKey(), so both ways of opening have
            // to agree on the key.
            auto db = SqliteDb::openEncrypted(file);
            SqliteConnection& c = *db->connection();
            // Every file gets a schema_version row, so app_meta is not empty in the 40 unlinked
            // files either; the raw query's IN list skips that row.
            c.execute(QStringLiteral("CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
                                     "INSERT INTO app_meta VALUES ('schema_version', '1');"
                                     "CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT,"
                                     " record_id TEXT, sent INTEGER DEFAULT 0);"));
            // Indexes 0 to 9 get both keys, which makes file 0 a linked file as well as the large
            // one.
            if (i < kGateLinked)
                c.execute(QStringLiteral("INSERT INTO app_meta VALUES ('cloud_db_name', ?), ('cloud_instance_uid', ?);"),
                          {QStringLiteral("cloud_%1").arg(i), QStringLiteral("uid-%1").arg(i)});
            if (i == 0) {
                // The recursive query yields 1 to 1,000,000. The insert leaves out sent, so each
                // row takes the default 0 and counts as unsent.
                c.execute(QStringLiteral(
                    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                    "INSERT INTO sync_log (table_name, record_id) SELECT 'orders', x FROM n;")
                              .arg(kGateUnsentRows));
                m_large = file;
            }
            // c refers to the connection held by db, so its last use has to come before this call.
            db->dispose();
            m_entries.append(DbEntry(QString::number(i), QStringLiteral("DB %1").arg(i), file,
                                     QStringLiteral("2026-01-01T00:00:00.000")));
        }
    }

    bench::ScratchDir m_dir;
    QList<DbEntry> m_entries;
    QString m_large;
};

// The path is taken by value because the coroutine still needs it after the first suspension;
// cloud is a reference and must outlive the task. The count starts only once the links are loaded.
QCoro::Task<qint64> gateCloudLinkLoad(DbGateCloud& cloud, QString large) {
    co_await cloud.loadCloudLinks();
    co_return co_await cloud.readPendingCloudCount(large);
}

// Raw SQLCipher: the key, the two link keys; the unsent count of one file.
qint64 rawGateLinks(const QList<DbEntry>& entries, const QString& large) {
    const QByteArray key = applicationDbKey().toUtf8();
    qint64 found = 0;
    qint64 unsent = 0;
    for (const DbEntry& entry : entries) {
        sqlite3* handle = nullptr;
        // The key has to be set before the first statement reads a page. SQLITE_OK from
        // sqlite3_key does not prove that the key fits; a wrong one shows up only when the file is
        // read.
        if (sqlite3_open_v2(QFile::encodeName(entry.path()).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) !=
                SQLITE_OK ||
            sqlite3_key(handle, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
            throw std::runtime_error("cannot open");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle,
                           "SELECT key, value FROM app_meta WHERE key IN ('cloud_db_name', 'cloud_instance_uid');",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // SQLite's text pointer is valid only until the next step, so the value is copied into
            // a QString at once. A NULL becomes an empty string and is not counted as a link.
            const QString value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
            if (!value.trimmed().isEmpty()) ++found;
        }
        sqlite3_finalize(stmt);
        sqlite3_close_v2(handle);
    }
    // The large file is opened and keyed a second time on a new connection, making 51 opens in all
    // for 50 files.
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(large).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(handle, key.constData(), static_cast<int>(key.size()));
    sqlite3_stmt* stmt = nullptr;
    // COALESCE counts a NULL sent as unsent. The table has no index on sent, so the count visits
    // all the rows.
    sqlite3_prepare_v2(handle, "SELECT COUNT(*) AS c FROM sync_log WHERE COALESCE(sent, 0)=0;", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) unsent = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(handle);
    // Ten linked files with two keys each must give found = 20. The prepare and step results above
    // are not tested one by one; a failed read leaves found or unsent too low and ends here.
    if (found != 2 * kGateLinked || unsent != kGateUnsentRows) throw std::runtime_error("raw read the wrong links");
    return unsent;
}

void BM_GateCloudLinks50(benchmark::State& state) {
    // Fetching the files here keeps their creation out of the timed loop.
    const GateCloudFiles& files = GateCloudFiles::instance();
    MemoryPreferenceStore prefs;
    DbSessionProvider sessions;
    bench::ScratchDir documents;
    DbGateState::Environment environment;
    environment.prefs = &prefs;
    environment.sessions = &sessions;
    environment.documentsFolder = [&documents] { return documents.path(QStringLiteral("docs")); };
    environment.location = [] { return QUrl(QStringLiteral("/db")); };
    bench::StallMeter meter;
    bench::LongestStall stall;
    bench::RatioTimer timer(state);
    // Declared after prefs, sessions and documents, which its environment points to, so it is
    // destroyed before them.
    std::unique_ptr<DbGateState> gate;
    for (auto _ : state) {
        timer.run(
            [&] {
                // -1 cannot be a real count, so a result that was never written fails the check
                // below.
                qint64 unsent = -1;
                meter.runUntilFinished([&](const std::function<void()>& finish) {
                    // The coroutine lambda captures nothing and takes all it needs as parameters,
                    // because the closure is a temporary and captures would dangle after the first
                    // suspension. The references stay valid as runUntilFinished returns only after
                    // done(), which is called once out is written.
                    [](DbGateCloud& cloud, QString large, qint64& out, std::function<void()> done) -> QCoro::Task<> {
                        out = co_await gateCloudLinkLoad(cloud, large);
                        done();
                    }(gate->cloud(), files.large(), unsent, finish);
                });
                stall.note(meter);
                // One cloud name per linked file is expected, so 10 entries for the 50 files.
                if (unsent != kGateUnsentRows || gate->cloud().cloudNameByPath().size() != kGateLinked)
                    throw std::runtime_error("the gate read the wrong links");
            },
            [&] { benchmark::DoNotOptimize(rawGateLinks(files.entries(), files.large())); },
            [&] {
                // A fresh installation each time: the backfill runs again.
                prefs.remove(QLatin1String(LastDbStore::kCloudIdentityBackfilledKey));
                // The list is stored before the new state is made, so that loadDbList finds the 50
                // entries. The first lambda dereferences gate, so this step has to run before it
                // in each iteration.
                LastDbStore(prefs).saveDbList(files.entries());
                gate = std::make_unique<DbGateState>(environment);
                // Waiting here finishes the list load before the link load is measured.
                QCoro::waitFor(gate->loadDbList());
            });
    }
    timer.report(bench::kNoTarget);
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_GateCloudLinks50)->Unit(benchmark::kMillisecond)->Iterations(3);
