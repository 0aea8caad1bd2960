#pragma once

#include "application/cloud/cloud_outgoing_change.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_set>

class DbExecutor;
class SyncLogStore;

// The local side of outgoing sync: turns the unsent rows of the change log
// into one change per record, cleans integer columns, marks confirmed rows
// sent, and recognises the server's echoes of changes this device sent.
class CloudOutgoingChanges {
public:
    using Json = nlohmann::ordered_json;
    using Log = std::function<void(const QString&)>;

    // What one load found besides the changes.
    struct Loaded {
        QList<CloudOutgoingChange> changes;
        // The largest change-log id read (0 when there was none).
        qint64 lastLogId = 0;
    };

    CloudOutgoingChanges(DbExecutor& db, SyncLogStore& store, Log log);

    // The unsent change-log rows merged per record, in the order of each
    // record's oldest row. Rows of always-local tables and rows without a
    // record id are left out. A record deleted and then written again, or
    // written by a row whose data is not valid JSON (logged), goes out as an
    // upsert of its whole current row (or a delete when the row is gone).
    Loaded load();
    // The data with values of integer columns brought into integer form;
    // values that have none are dropped (and logged).
    Json sanitize(const QString& table, const Json& data);
    // Declared column types of a table (lower-case names kept as written),
    // cached for the life of the object; empty for a missing table.
    const QHash<QString, QString>& tableColumnTypes(const QString& table);
    void markSent(const QList<qint64>& ids);
    // The largest change-log id; 0 for an empty log.
    qint64 lastLogId();
    void clearCaches() {
        m_columnTypes.clear();
        m_integerColumns.clear();
    }

    // Columns of local changes that are not part of `sentIds`: per record key
    // (CloudSyncService::recordKey) the changed field names, or none when a
    // local delete or a write without field names covers the whole record.
    // Rows up to `lastLogId` come from the lists of `loaded` (the changes
    // loaded, in their order across the lists); newer rows from the log.
    // With `values`, also per record key the values those changes give the
    // columns (a JSON object, later changes winning).
    QHash<QString, std::optional<QSet<QString>>> localEditsOutside(
        const QSet<qint64>& sentIds, std::initializer_list<const QList<CloudOutgoingChange>*> loaded,
        qint64 lastLogId, QHash<QString, Json>* values = nullptr);

    static std::optional<qint64> normalizeIntegerLike(const Json& value);
    static bool isEchoedOwnChange(const Json& incoming, const QList<CloudOutgoingChange>& outgoing);
    static bool samePatchData(const Json& outgoing, const Json& incoming, QStringList fields);
    static QStringList normalizedFieldNames(const Json& value);

private:
    void resurrect(CloudOutgoingChange& change);
    // sanitize without a copy: the data's entries are changed where they are.
    void sanitizeInPlace(const QString& table, Json& data);

    DbExecutor& m_db;
    SyncLogStore& m_store;
    Log m_log;
    QHash<QString, QHash<QString, QString>> m_columnTypes;
    // Per table, the UTF-8 names of its integer and boolean columns.
    QHash<QString, std::unordered_set<std::string>> m_integerColumns;
};
