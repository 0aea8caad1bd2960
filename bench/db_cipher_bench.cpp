// Converting a plaintext database into an encrypted one: DbCipherService
// (definitions checked, SQLCipher's export on a maintenance connection,
// user_version, WAL, integrity_check, rename into place) beside raw
// SQLCipher: first the export alone (ATTACH ... KEY and sqlcipher_export),
// then the export with the integrity_check of the new file every conversion
// must run, on the same connection.
#include "bench_support.h"

#include "application/security/db_cipher_service.h"
#include "core/config/db_key.h"
#include "data/sqlite/sqlite_connection.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

SqliteConnection openRaw(const QString& path) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return SqliteConnection(handle);
}

void writeSource(const QString& path, int rows) {
    SqliteConnection db = openRaw(path);
    db.execute(QStringLiteral(
        "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, qty INTEGER, price REAL);"
        "CREATE INDEX items_title ON items (title);"));
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO items (title, qty, price) SELECT printf('item %08d', i), i % 97, i * 0.25 "
                              "FROM n;")
                   .arg(rows));
}

void removeDb(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

void rawExport(const QString& source, const QString& target, bool check) {
    SqliteConnection db = openRaw(source);
    db.execute(QStringLiteral("ATTACH ? AS enc KEY ?;"), {target, applicationDbKey()});
    db.execute(QStringLiteral("SELECT sqlcipher_export('enc');"));
    if (check) db.query(QStringLiteral("PRAGMA enc.integrity_check(3);"));
    db.execute(QStringLiteral("DETACH enc;"));
}

void migrate(benchmark::State& state, bool checkedBaseline) {
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.db"));
    const QString ours = dir.filePath(QStringLiteral("ours.bq"));
    const QString raw = dir.filePath(QStringLiteral("raw.bq"));
    writeSource(source, rows);
    const DbCipherService cipher;
    const DbCipherMessages messages;

    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run([&] { cipher.migratePlaintextToEncrypted(messages, source, ours); },
                  [&] { rawExport(source, raw, checkedBaseline); },
                  [&] {
                      removeDb(ours);
                      removeDb(raw);
                  });
    }
    timer.report(bench::kNoTarget);
    state.counters["rows"] = rows;
}

void BM_MigratePlaintextToEncrypted(benchmark::State& state) { migrate(state, false); }
void BM_MigratePlaintextToEncryptedWithCheck(benchmark::State& state) { migrate(state, true); }

// The two ways of telling that a converted file is whole, on the same pair
// of files: integrity_check of the copy (ours) beside quick_check of the
// copy plus a count of every table and of every index (each index scanned
// on its own) on the copy and on the source, compared.
void keyed(SqliteConnection& db) {
    const QByteArray key = applicationDbKey().toUtf8();
    if (sqlite3_key(db.handle(), key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        throw std::runtime_error("sqlite3_key failed");
}

qint64 countOf(SqliteConnection& db, const QString& sql) {
    return db.query(sql).at(0).at(0).toInteger().value_or(-1);
}

void BM_CopyCheckDepth(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.db"));
    const QString copy = dir.filePath(QStringLiteral("copy.bq"));
    writeSource(source, rows);
    rawExport(source, copy, false);
    const QString counts[] = {QStringLiteral("SELECT count(*) FROM items NOT INDEXED;"),
                              QStringLiteral("SELECT count(*) FROM items INDEXED BY items_title;")};
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                SqliteConnection db = openRaw(copy);
                keyed(db);
                if (db.query(QStringLiteral("PRAGMA integrity_check(3);")).at(0).at(0).toText() != "ok")
                    throw std::runtime_error("damaged");
            },
            [&] {
                SqliteConnection db = openRaw(copy);
                keyed(db);
                if (db.query(QStringLiteral("PRAGMA quick_check(3);")).at(0).at(0).toText() != "ok")
                    throw std::runtime_error("damaged");
                SqliteConnection plain = openRaw(source);
                for (const QString& sql : counts)
                    if (countOf(db, sql) != countOf(plain, sql)) throw std::runtime_error("counts differ");
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["rows"] = rows;
}

}  // namespace

BENCHMARK(BM_MigratePlaintextToEncrypted)->Arg(100000)->Arg(1000000)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MigratePlaintextToEncryptedWithCheck)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyCheckDepth)->Arg(1000000)->Iterations(4)->Unit(benchmark::kMillisecond);
