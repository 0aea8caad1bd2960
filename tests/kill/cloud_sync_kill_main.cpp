// A device that runs one cloud sync pass on an encrypted database file and
// is killed (SIGKILL, no clean-up of any kind) just before its n-th commit
// on that file, for the tests of what a kill leaves behind.
//
//   cloud_sync_kill DB_PATH LOG_FOLDER KILL_BEFORE [--resolve] [--kill-at-copy]
//                   [--refused-structure-write SQL] [--pref KEY=VALUE]... [--credential KEY=VALUE]...
//
// KILL_BEFORE 0 kills nowhere: the pass runs to its end, and the program
// prints "COMMITS <n>", the number of commits it made, and exits with 0.
// --resolve asks for the way out of a structure change before the pass.
// --kill-at-copy kills the device at the first write into the local copy a
// Resolve keeps, wherever that falls.
// --refused-structure-write SQL runs SQL on the file before the pass under
// a policy that refuses every structure change of a linked file, as the
// program's sessions hold one, and prints "STRUCTURE REFUSED" when its
// commit was refused, "STRUCTURE WRITTEN" when it was not; the pass then
// runs without that policy.
// The preferences and credentials are those of the device (the cloud's
// address, the account, the device's identity).
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/memory_credential_store.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "data/sqlite/structure_write_guard.h"
#include "support/coro_wait.h"
#include "support/fault_vfs.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <optional>
#include <cstdio>

namespace {

struct CommitCounter {
    int seen = 0;
    int killBefore = 0;
};

// Runs before each commit of a write transaction is written, once the
// connection's own check has let the commit through.
void onCommit(CommitCounter& counter) {
    if (++counter.seen == counter.killBefore) std::raise(SIGKILL);
}

// Refuses every structure change of a linked file.
class RefuseAllStructureChanges : public StructureWritePolicy {
public:
    std::optional<QString> structureChangeRefusal(const QString& cloudDbName) const noexcept override {
        return QStringLiteral("structure of ") + cloudDbName + QStringLiteral(" kept");
    }
};

void writeRefusedStructure(SqliteDb& db, const QString& sql) {
    db.connection()->setStructureWritePolicy(std::make_shared<RefuseAllStructureChanges>());
    try {
        db.connection()->execute(sql);
        std::printf("STRUCTURE WRITTEN\n");
    } catch (const StateError&) {
        std::printf("STRUCTURE REFUSED\n");
    }
    std::fflush(stdout);
    db.connection()->setStructureWritePolicy(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: cloud_sync_kill DB_PATH LOG_FOLDER KILL_BEFORE [options]\n");
        return 2;
    }
    CommitCounter counter;
    counter.killBefore = args[3].toInt();
    bool resolve = false;
    std::optional<QString> structureWrite;
    std::optional<FaultVfs> copyKill;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    for (qsizetype i = 4; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--resolve")) {
            resolve = true;
            continue;
        }
        if (args[i] == QLatin1String("--refused-structure-write") && i + 1 < args.size()) {
            structureWrite = args[++i];
            continue;
        }
        if (args[i] == QLatin1String("--kill-at-copy")) {
            copyKill.emplace();
            copyKill->killAtFirst(FaultVfs::Op::write, QStringLiteral("-local-copy-"));
            continue;
        }
        const qsizetype eq = i + 1 < args.size() ? args[i + 1].indexOf(QLatin1Char('=')) : -1;
        if (eq <= 0 || (args[i] != QLatin1String("--pref") && args[i] != QLatin1String("--credential"))) {
            std::fprintf(stderr, "cloud_sync_kill: bad option %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString key = args[i + 1].left(eq);
        const QString value = args[i + 1].mid(eq + 1);
        if (args[i] == QLatin1String("--pref"))
            prefs.setString(key, value);
        else
            waitForTask(credentials.write(key, value));
        ++i;
    }

    std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(args[1]);
    db->connection()->addCommitListener([&counter] { onCommit(counter); });
    if (structureWrite) writeRefusedStructure(*db, *structureWrite);
    CloudSyncService::Options options;
    options.prefs = &prefs;
    options.credentials = &credentials;
    options.logFolder = args[2];
    int status = 0;
    {
        CloudSyncService service(Sqlite3Executor(*db), args[1], std::move(options));
        if (resolve) service.requestSchemaChangeResolution();
        const auto outcome = runToEnd(service.sync());
        if (outcome.error || !outcome.value || !*outcome.value) status = 1;
        service.dispose();
        runToEnd(service.settled());
    }
    db->dispose();
    std::printf("COMMITS %d\n", counter.seen);
    std::fflush(stdout);
    return status;
}
