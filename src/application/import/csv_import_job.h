#pragma once

#include "application/import/csv_import_key_index.h"
#include "application/import/csv_import_types.h"
#include "data/db/long_transaction.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"
#include "domain/meta/entity_meta.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DbExecutor;

// One CSV import into the table of one entity, chunk by chunk, so that a
// caller can serve its event loop between chunks. Everything runs inside
// one transaction opened by begin(); commit() keeps it, rollBack() (or the
// destructor) undoes all of it.
//
// Per row: the cells are converted by field type, the creation stamps set,
// then the stored row (by primary key) decides: nothing, an UPDATE of the
// changed columns, or an INSERT; each write gets one change-log entry (an
// update its changed fields, an insert the whole stored row).
//
// A chunk runs under one savepoint, its stored rows read with one query. A
// row whose write fails makes the chunk run again row by row, each row
// under the savepoint "csv_import_row", so that the failing row alone is
// undone and reported ("Row <n>: <error>") with the same counters as
// without the fast path.
//
// In a table with row ids and without triggers, inserted rows are read back
// (for their log entries) together, by their row ids, before the next write
// that could change one of them or be logged before them, and at the end of
// the chunk (of each row when the chunk runs row by row): the log gets the
// same entries in the same order as when each row is read back at once.
// Other tables read each inserted row back at once (INSERT ... RETURNING, or
// a read after the insert when triggers may have changed it).
class CsvImportJob {
public:
    static constexpr qsizetype kChunk = 400;

    // Whether an update may go ahead: a text refuses it.
    using UpdateCheck = std::function<std::optional<QString>(const SqlValue& recordId, const SqlRow& stored,
                                                             const SqlRow& newValues, const QStringList& changed)>;
    // Reserves that many cloud record ids for new records without a key.
    using CloudIdReserve = std::function<QList<qint64>(int count)>;
    // Whether a row may be written as the record `values` (the whole record
    // as it will be stored: its stored row with the file's values over it,
    // or a new record's values); `recordId` none for a new record without a
    // key; `stored` the stored row, or null for a new record. A text refuses
    // it. Runs after the rows before it are written in the same transaction,
    // so that it sees them.
    using RowCheck = std::function<std::optional<QString>(const std::optional<SqlValue>& recordId,
                                                          const SqlRow* stored, const SqlRow& values)>;

    struct Options {
        CsvImportMapping mapping;
        std::shared_ptr<const CsvImportMessages> messages;
        EntityMeta entity;
        CsvImportMode mode = CsvImportMode::upsert;
        UpdateCheck updateCheck;
        // Set on a cloud-linked database: new records get cloud ids.
        CloudIdReserve cloudIds;
        // Refuses rows that break a rule of the records' contents (the
        // blocking resource rules under respectRestrictions).
        RowCheck rowCheck = {};
    };

    CsvImportJob(DbExecutor& db, Options options);
    ~CsvImportJob();
    CsvImportJob(const CsvImportJob&) = delete;
    CsvImportJob& operator=(const CsvImportJob&) = delete;

    // The change log's schema, then "BEGIN IMMEDIATE".
    void begin();
    void commit();
    // As commit(), with the COMMIT run off the calling thread while its event
    // loop goes on (LongTransaction::commitOffThread). A failure leaves the
    // transaction open for rollBack().
    QCoro::Task<> commitOffThread() { return m_transaction.commitOffThread(); }
    void rollBack();
    bool inTransaction() const { return m_transaction.active(); }

    // Imports the next rows (at most kChunk at a time make one chunk); their
    // row numbers continue those of the rows before.
    void run(const CsvRows& rows);
    // begin(), run() and commit() in one go; on a failure everything is
    // rolled back and the failure passed on.
    const CsvImportResult& runInTransaction(const CsvRows& rows);

    const CsvImportResult& result() const { return m_result; }

private:
    // A row's converted values in the order of m_rowColumns; kept between
    // chunks, so that its room is allocated once.
    struct Prepared {
        SqlValue id;
        std::vector<SqlValue> values;
    };
    enum class Pass { fast, rowByRow };
    // A mapped field other than the key: its name and its place in a
    // prepared row.
    struct ComparedField {
        QString name;
        int slot;
    };
    // What an update of one set of changed fields needs, made once per set:
    // the statement, the header of the logged values and the changed
    // fields' names, plain and as the log's JSON.
    struct UpdateShape {
        std::vector<int> fields;  // indexes into m_compared
        QStringList names;
        QString sql;
        std::shared_ptr<const SqlColumns> header;
        std::optional<QString> namesJson;
    };
    // Facts about the rows of one result header, made when a new header
    // comes: the key's place and the header's names as the log's JSON.
    struct HeaderFacts {
        std::shared_ptr<const SqlColumns> header;
        int keyAt = -1;
        std::optional<QString> namesJson;
    };
    // The stored row of a record: a row of the chunk's table, or one read
    // alone.
    struct StoredRow {
        const SqlTable* table = nullptr;
        qsizetype at = -1;
        const SqlRow* row = nullptr;

        explicit operator bool() const { return table || row; }
        const std::shared_ptr<const SqlColumns>& columns() const { return table ? table->columns() : row->columns(); }
        bool same(int column, const SqlValue& value) const;
        SqlRow toRow() const { return table ? (*table)[at].toRow() : *row; }
    };
    // An inserted row whose log entry waits for its read-back; `id` is null
    // when the database chose the key.
    struct PendingInsert {
        qint64 rowId;
        SqlValue id;
    };

    void runChunk(const CsvRows& rows, qsizetype from, qsizetype to);
    void prepare(const QStringList& cells, Prepared& out) const;
    void importRow(Prepared& row, qint64 rowNumber, Pass pass);
    StoredRow storedRow(const SqlValue& id, Pass pass);
    void readChunkRows(const std::vector<Prepared>& rows);
    // The places of the compared fields in rows of the stored row's header
    // (-1 where it has no such column).
    const std::vector<int>& storedPlaces(const std::shared_ptr<const SqlColumns>& header);
    const UpdateShape& updateShape(const std::string& changedFlags);
    const HeaderFacts& headerFacts(const std::shared_ptr<const SqlColumns>& header);
    const QString& insertSql(const std::shared_ptr<const SqlColumns>& header);
    void insertRow(Prepared& row);
    // Reads back the pending inserted rows and writes their log entries.
    void logPendingInserts();
    // Forgets the pending rows (logged, or undone with their savepoint).
    void dropPendingInserts();
    const QString& readBackSql(size_t ids);
    qint64 takeCloudId();

    DbExecutor& m_db;
    Options m_options;
    SyncLogStore m_log;
    // The required fields checked on insert: their places in a prepared row
    // (-1 when unmapped) and labels.
    std::vector<std::pair<int, QString>> m_requiredMissingCheck;
    QList<QPair<QString, FieldType>> m_fieldTypes;
    QStringList m_autoNowExtra;
    // The header every prepared row shares (mapped fields, then the unmapped
    // creation stamps), made once; the creation stamps' places in it, and
    // whether each is stored with its zone.
    std::shared_ptr<const SqlColumns> m_rowColumns;
    std::vector<std::pair<size_t, bool>> m_autoNowSlots;
    // The shared header with the key added, for rows given a cloud id when
    // the key is not mapped.
    std::shared_ptr<const SqlColumns> m_cloudIdColumns;
    std::vector<ComparedField> m_compared;
    std::shared_ptr<const SqlColumns> m_storedHeader;
    std::vector<int> m_storedPlaces;
    std::string m_changedFlags;
    std::unordered_map<std::string, UpdateShape> m_updateShapes;
    const std::pair<const std::string, UpdateShape>* m_lastUpdateShape = nullptr;
    HeaderFacts m_returnedFacts;
    qsizetype m_primaryIndex = -1;
    bool m_hasTriggers = false;
    QString m_selectOne;
    QString m_selectHead;
    QString m_selectChunk;
    size_t m_selectChunkIds = 0;
    QString m_probe;
    QHash<QString, QString> m_insertSql;
    std::shared_ptr<const SqlColumns> m_lastInsertHeader;
    QString m_lastInsertSql;
    // The chunk's stored rows, found by their key; keys written in the chunk
    // are read again one by one.
    std::vector<Prepared> m_prepared;
    SqlTable m_chunkRows;
    CsvImportKeyIndex m_chunkKeys;
    CsvImportKeyIndex m_written;
    SqlRow m_readBack;
    QString m_nowUtc;
    QString m_nowLocal;
    QString m_nowTz;
    QList<qint64> m_cloudIds;
    // The name under which the table's row id is read ("rowid", "_rowid_"
    // or "oid", whichever no column takes); empty when every inserted row is
    // read back at once.
    QString m_rowIdName;
    std::vector<PendingInsert> m_pendingInserts;
    bool m_pendingWithoutId = false;
    // Read-back statements by their number of ids (a power of two).
    std::unordered_map<size_t, QString> m_readBackSql;
    qint64 m_nextRowIndex = 0;
    LongTransaction m_transaction{m_db, QStringLiteral("CSV import")};
    CsvImportResult m_result;
};
