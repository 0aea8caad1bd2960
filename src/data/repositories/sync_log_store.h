#pragma once

#include "data/sqlite/sql_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class DbExecutor;

// The change log (`sync_log`) of one database: the outbox from which cloud
// sync sends local record changes. Creates and upgrades the table, appends
// entries, lists and marks unsent ones and prunes old sent ones.
//
// The store borrows its executor and never closes it. Owners make one store
// and keep it, so the schema work runs once per store. All library errors
// reach the caller, except in the two schema probes.
class SyncLogStore {
public:
    // Entries of these tables stay on this device: they are marked as sent.
    static const QStringList& alwaysLocalTables();
    // Keys of the store in app_meta.
    static constexpr const char* kNextSeqKey = "sync_log_next_seq";
    static constexpr const char* kPrunedAtKey = "sync_log_pruned_at";
    // Sent entries older than this are pruned.
    static constexpr qint64 kRetentionSeconds = 30LL * 24 * 3600;
    // Ids bound per statement when marking entries sent, well under SQLite's
    // host-parameter limit.
    static constexpr int kMaxIdsPerStatement = 500;

    explicit SyncLogStore(DbExecutor& executor);

    // Creates sync_log, app_meta, the changed_fields_json column and the
    // indexes on the first call; afterwards only marks always-local entries
    // sent when asked (an UPDATE over the unsent entries).
    void ensureSchema(bool markAlwaysLocalSent = true);

    // Appends one unsent entry. `recordId` is written as its text.
    void insertChange(const QString& tableName, const SqlValue& recordId, const QString& op,
                      const std::optional<QString>& dataJson, const QString& ts,
                      const std::optional<QString>& changedFieldsJson = std::nullopt);
    // As insertChange with the data as a JSON object and the changed fields
    // trimmed, without blanks and repeats (null when none is left).
    void insertChangeData(const QString& tableName, const SqlValue& recordId, const QString& op,
                          const std::optional<SqlRow>& data, const std::optional<QStringList>& changedFields,
                          const QString& ts);

    // The unsent entries in id order (id, table_name, record_id, op,
    // data_json, changed_fields_json, ts, change_uid); always-local ones are
    // marked first. `change_uid` is the entry's own identity (below); null
    // only in a table that could not take the column.
    SqlRows pendingRows();
    // Whether an unsent entry of that record is in the log, the record id
    // compared as insertChange writes it (5 and "5" are the same record).
    // One lookup in the unsent-record index, however long the log; entries
    // of the always-local tables never count.
    bool hasUnsentChange(const QString& tableName, const SqlValue& recordId);
    // Whether any unsent entry is in the log, read from the log itself;
    // entries of the always-local tables never count.
    bool hasUnsentEntries();
    // How many records have an unsent entry, read from the log itself;
    // entries of the always-local tables never count.
    qint64 unsentRecordCount();
    // Marks the entries sent, all or none (the ids go in chunks).
    void markSent(const QList<qint64>& ids);
    void markAlwaysLocalRowsSent();

    // Deletes sent entries older than 30 days; the number deleted.
    qint64 pruneSentOlderThan();
    // As pruneSentOlderThan, at most once per 24 hours (0 when not due).
    qint64 pruneSentOlderThanIfDue();

    std::optional<QString> getAppMeta(const QString& key);
    void setAppMeta(const QString& key, const QString& value);

    bool schemaReady() const { return m_schemaReady; }
    bool needsManualSeq() const { return m_needsManualSeq; }

    // The JSON object text of a row's values (blobs as base64 text).
    static QString encodeData(const SqlRow& data);
    // The JSON array text of names, the same text MetaJson::encodeList
    // gives, written without building a JSON value.
    static QString encodeNames(const QStringList& names);
    // The changed_fields_json text insertChangeData writes for these names:
    // trimmed, without blanks and repeats; none when no name is left.
    static std::optional<QString> encodeChangedFields(const QStringList& names);

    // A new identity for an entry: a random non-negative 63-bit number,
    // written with the entry (`change_uid`) and never changed. Unlike the
    // row id it does not repeat when the file is downloaded again, restored
    // from a backup or copied, so that the server never takes a new change
    // for one it has seen.
    static qint64 newChangeUid();
    bool hasChangeUid() const { return m_hasChangeUid; }

private:
    void addChangedFieldsColumnIfMissing();
    void addChangeUidColumnIfMissing();
    bool detectManualSeq();
    qint64 takeNextSeq();

    DbExecutor& m_executor;
    bool m_schemaReady = false;
    bool m_needsManualSeq = false;
    bool m_hasChangeUid = false;
    std::optional<qint64> m_nextSeq;
    // The changed fields of the last entry and their encoded text.
    struct EncodedNames {
        QStringList names;
        std::optional<QString> json;
    };
    std::optional<EncodedNames> m_lastChangedFields;
};
