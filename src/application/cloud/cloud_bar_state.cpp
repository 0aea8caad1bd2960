/*
 * Collects what is known of a database's cloud link in steps over one executor: the app_meta
 * values, then the unsent count, then the kept copies. A database without a cloud name stops at
 * the first step. A failure in the first step gives the unlinked state, while later ones leave
 * only their own field at its default. The load functions run the same read through the record
 * reader.
 */
#include "application/cloud/cloud_bar_state.h"

#include "application/cloud/cloud_safety_snapshot.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "application/db/db_session.h"
#include "data/db/db_executor.h"
#include "data/db/record_reader.h"
#include "data/repositories/sync_log_store.h"

#include <exception>

namespace {

// A missing row and a NULL value both give nullopt; stored empty text comes back as empty text.
std::optional<QString> metaValue(DbExecutor& executor, const char* key) {
    const SqlRows rows = executor.rawQuery(QStringLiteral("SELECT value FROM app_meta WHERE key=? LIMIT 1;"),
                                           {SqlValue(QString::fromLatin1(key))});
    if (rows.empty() || rows.front().size() == 0 || rows.front().at(0).isNull()) return std::nullopt;
    return rows.front().at(0).toText();
}

}  // namespace

const QString& CloudBarState::pendingCountSql() {
    // Built once, on first use. Each always-local table gets one mark, so two tables give "NOT IN
    // (?, ?)", and countPending has to bind the same list.
    static const QString sql = [] {
        QStringList marks;
        for (qsizetype i = 0; i < SyncLogStore::alwaysLocalTables().size(); ++i) marks << QStringLiteral("?");
        return QStringLiteral("SELECT COUNT(*) AS c\nFROM sync_log\nWHERE sent = 0\n  AND table_name NOT IN (") +
               marks.join(QStringLiteral(", ")) + QStringLiteral(")\n");
    }();
    return sql;
}

qint64 CloudBarState::countPending(DbExecutor& executor) {
    try {
        SqlArgs args;
        for (const QString& table : SyncLogStore::alwaysLocalTables()) args.push_back(SqlValue(table));
        const SqlRows rows = executor.rawQuery(pendingCountSql(), args);
        if (rows.empty() || rows.front().size() == 0) return 0;
        bool ok = false;
        const qint64 count = rows.front().value(QStringLiteral("c")).toText().trimmed().toLongLong(&ok);
        // Text that is not a whole number counts as nothing pending.
        return ok ? count : 0;
    } catch (const std::exception&) {
        // A file without sync_log: nothing is waiting.
        return 0;
    }
}

CloudBarState CloudBarState::read(DbExecutor& executor) {
    CloudBarState state;
    try {
        const std::optional<QString> name = metaValue(executor, "cloud_db_name");
        if (!name || name->trimmed().isEmpty()) return {};
        state.linked = true;
        state.syncState = metaValue(executor, "cloud_sync_state");
        state.reason = metaValue(executor, "cloud_sync_reason");
        state.detail = metaValue(executor, "cloud_sync_detail");
    } catch (const std::exception&) {
        // Returns a fresh state and not `state`, whose linked flag may already be set when a later
        // value fails to read.
        return {};
    }
    // Needs no try block here, since countPending turns its own failures into 0.
    state.pending = countPending(executor);
    try {
        state.localCopies = CloudSafetySnapshot::wholeCopies(
            CloudSyncStateStore(executor).readList(QLatin1String(CloudSyncStateStore::kLocalCopiesKey)));
    } catch (const std::exception&) {
        // Unreadable: none is named.
    }
    return state;
}

QCoro::Task<CloudBarState> CloudBarState::load(RecordReader& reader) {
    try {
        // The await has to stand inside the try block: handing the task back unawaited would let
        // its exception pass this handler.
        co_return co_await reader.readExecutor<CloudBarState>([](DbExecutor& executor) { return read(executor); });
    } catch (const std::exception&) {
        co_return CloudBarState{};
    }
}

// Not a coroutine itself: the session is used only until this call returns, and the task holds no
// reference to it.
QCoro::Task<CloudBarState> CloudBarState::load(const DbSession& session) { return load(*session.recordReader()); }
