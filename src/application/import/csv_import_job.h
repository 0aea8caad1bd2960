#pragma once

#include "application/import/csv_import_types.h"
#include "data/db/long_transaction.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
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
class CsvImportJob {
public:
    static constexpr qsizetype kChunk = 400;

    // Whether an update may go ahead: a text refuses it.
    using UpdateCheck = std::function<std::optional<QString>(const SqlValue& recordId, const SqlRow& stored,
                                                             const SqlRow& newValues, const QStringList& changed)>;
    // Reserves that many cloud record ids for new records without a key.
    using CloudIdReserve = std::function<QList<qint64>(int count)>;

    struct Options {
        CsvImportMapping mapping;
        std::shared_ptr<const CsvImportMessages> messages;
        EntityMeta entity;
        CsvImportMode mode = CsvImportMode::upsert;
        UpdateCheck updateCheck;
        // Set on a cloud-linked database: new records get cloud ids.
        CloudIdReserve cloudIds;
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
    struct Prepared {
        SqlValue id;
        SqlRow values;
    };
    enum class Pass { fast, rowByRow };

    void runChunk(const CsvRows& rows, qsizetype from, qsizetype to);
    Prepared prepare(const QStringList& cells) const;
    void importRow(Prepared& row, qint64 rowNumber, Pass pass);
    std::optional<SqlRow> storedRow(const SqlValue& id, Pass pass);
    void readChunkRows(const QList<Prepared>& rows);
    void insertRow(Prepared& row, qint64 rowNumber);
    qint64 takeCloudId();

    DbExecutor& m_db;
    Options m_options;
    SyncLogStore m_log;
    QStringList m_requiredMissingCheck;
    QHash<QString, QString> m_labels;
    QList<QPair<QString, FieldType>> m_fieldTypes;
    QStringList m_autoNowExtra;
    // The header every prepared row shares (mapped fields, then the unmapped
    // creation stamps), made once; the creation stamps' places in it, and
    // whether each is stored with its zone.
    std::shared_ptr<const SqlColumns> m_rowColumns;
    std::vector<std::pair<size_t, bool>> m_autoNowSlots;
    // The insert signature of rows with that header, once known.
    QString m_rowInsertSignature;
    qsizetype m_primaryIndex = -1;
    bool m_hasTriggers = false;
    QString m_selectOne;
    QString m_selectHead;
    QString m_probe;
    QHash<QString, QString> m_insertSql;
    QHash<QString, QString> m_updateSql;
    // The chunk's stored rows by the text of their key; keys written in the
    // chunk are read again one by one.
    QHash<QString, SqlRow> m_chunkRows;
    QSet<QString> m_written;
    QString m_nowUtc;
    QString m_nowLocal;
    QString m_nowTz;
    QList<qint64> m_cloudIds;
    qint64 m_nextRowIndex = 0;
    LongTransaction m_transaction{m_db, QStringLiteral("CSV import")};
    CsvImportResult m_result;
};
