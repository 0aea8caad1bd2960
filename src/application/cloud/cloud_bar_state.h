#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class DbExecutor;
class DbSession;
class RecordReader;

// What the top bar shows of the cloud link of the open database: whether it
// is linked, the last sync state the sync engine stored in app_meta and the
// number of change-log entries not yet sent (always-local tables excluded).
struct CloudBarState {
    bool linked = false;
    std::optional<QString> syncState;
    std::optional<QString> reason;
    std::optional<QString> detail;
    qint64 pending = 0;
    // Copies of the database that Resolve kept beside it, until the user
    // dismisses them.
    QStringList localCopies;

    bool operator==(const CloudBarState& other) const = default;

    // The statement that counts the unsent entries; bound to
    // SyncLogStore::alwaysLocalTables().
    static const QString& pendingCountSql();

    // Reads the state over `executor`. Never fails: a file without app_meta,
    // or any other failed read, gives the unlinked state; a failed or
    // unreadable count alone gives 0 pending.
    static CloudBarState read(DbExecutor& executor);
    // The unsent entries, 0 when the count fails or does not parse.
    static qint64 countPending(DbExecutor& executor);

    // read() on the reader's worker thread; the unlinked state when the
    // reader is closed or fails.
    static QCoro::Task<CloudBarState> load(RecordReader& reader);
    // load() on the session's record reader, started at once; the task
    // holds neither the session nor the reader, so closing the reader ends
    // the read (the unlinked state).
    static QCoro::Task<CloudBarState> load(const DbSession& session);
};
