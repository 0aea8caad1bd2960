#pragma once

#include "application/export/data_export_control.h"
#include "application/export/data_export_messages.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>

class SqliteConnection;

// Writes the records of a database file to files: the table of one entity
// as one CSV file, or the tables of a list of entities as one ZIP archive
// with one CSV file per table (TableCsvStream gives the CSV form).
//
// Each export runs on the service's worker thread over a read-only
// connection of its own, opened by its storage kind, so it reads what is
// committed in the file and the UI thread stays free; the connection is
// closed on every path. Rows stream from the database to the output: the
// memory used does not grow with the table. The output is written to a
// temporary file beside the target and renamed over it only when complete,
// so a failed or cancelled export leaves a file already at the target as it
// was and nothing else behind.
//
// Failures reach the caller through co_await: the open's failure ("Bad
// state: File is not recognized as a SQLite/SQLCipher DB: <path>"), SQL
// failures, "Cannot write <path>: <reason>", zipBuildFailed, and
// DataExportCancelled after `control` asked to stop.
class DataExportService {
public:
    DataExportService();
    ~DataExportService();
    DataExportService(const DataExportService&) = delete;
    DataExportService& operator=(const DataExportService&) = delete;

    QCoro::Task<> exportEntityCsv(QString dbPath, QString outputPath, EntityMeta entity,
                                  std::shared_ptr<DataExportControl> control = {});
    // The entries follow the order of `entities`.
    QCoro::Task<> exportAllEntitiesZip(QString dbPath, QString outputPath, QList<EntityMeta> entities,
                                       const DataExportMessages& messages,
                                       std::shared_ptr<DataExportControl> control = {});

    // The same work on the calling thread.
    static void writeEntityCsv(const QString& dbPath, const QString& outputPath, const EntityMeta& entity,
                               DataExportControl* control = nullptr);
    static void writeAllEntitiesZip(const QString& dbPath, const QString& outputPath, const QList<EntityMeta>& entities,
                                    const QString& zipBuildFailed, DataExportControl* control = nullptr);

    // The header columns of a table (TableCsvStream::tableColumns).
    static QStringList tableColumns(SqliteConnection& connection, const QString& tableName);

private:
    // Runs `work` on the worker; its failure lands in `failure`.
    QFuture<void> runOnWorker(std::function<void()> work, std::shared_ptr<std::exception_ptr> failure);

    QThreadPool m_pool;
};
