/*
 * Exports tables to a single CSV file or to a ZIP with one entry per table, away from the calling
 * thread. The coroutines copy what the job needs into a task for a one-thread pool, await it and
 * rethrow whatever it caught. Each job opens its own read-only connection and pulls text from
 * TableCsvStream slice by slice, so the text buffered here stays near one slice instead of growing
 * with the table. The optional control goes down to the streams and counts finished tables.
 */
#include "application/export/data_export_service.h"

#include "application/export/data_export_cancelled.h"
#include "application/export/export_file_name.h"
#include "application/export/table_csv_stream.h"
#include "application/export/zip_archive_writer.h"
#include "application/security/db_cipher_service.h"
#include "core/async/pool_future.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoro/QCoroFuture>
#include <QSaveFile>
#include <QSet>

#include <cstring>
#include <ctime>
#include <exception>

namespace {

// The CSV text is handed to the output in pieces of about this size.
constexpr std::size_t kSliceBytes = 256 * 1024;

// The database file opened read-only by its kind, closed on every path.
class ExportConnection {
public:
    explicit ExportConnection(const QString& path) : m_db(DbCipherService().openAuto(path, {}, true)) {}
    // Runs at the end of the job, on the worker thread that opened the connection. Streams over
    // the connection must be gone by then, so they are declared after this object.
    ~ExportConnection() { m_db->dispose(); }
    ExportConnection(const ExportConnection&) = delete;
    ExportConnection& operator=(const ExportConnection&) = delete;

    SqliteConnection& connection() const { return *m_db->connection(); }

private:
    std::shared_ptr<SqliteDb> m_db;
};

void writeAll(QSaveFile& file, const std::string& bytes) {
    // A short write and the -1 of a failed one both differ from the size asked for, so either
    // becomes an exception. An empty piece passes, as 0 equals 0.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw AppException(QStringLiteral("Cannot write ") + file.fileName() + QStringLiteral(": ") +
                           file.errorString());
}

// One table's CSV as an archive entry, read from the database while the
// archive is written.
class TableEntrySource : public ZipEntrySource {
public:
    TableEntrySource(SqliteConnection& connection, EntityMeta entity, DataExportControl* control)
        : m_connection(connection), m_entity(std::move(entity)), m_control(control) {}

    void open() override {
        // The stream is made only when the entry is opened, not when it is added, so a waiting
        // entry holds no stream on the connection.
        m_stream = std::make_unique<TableCsvStream>(m_connection, m_entity.tableName, m_entity.primaryKey, m_control);
        m_writer.clearBuffer();
        m_offset = 0;
    }

    std::size_t read(char* out, std::size_t capacity) override {
        std::string& buffer = m_writer.buffer();
        // A new slice is fetched only once the old one is fully handed out. With 262,144 bytes
        // buffered and a capacity of 100,000, reads return 100,000, 100,000 and 62,144 bytes, and
        // the next one refills. Returning 0 means the entry has ended, so it must not happen while
        // text is left.
        if (m_offset == buffer.size()) {
            m_writer.clearBuffer();
            m_offset = 0;
            if (m_stream->isDone()) return 0;
            m_stream->fill(m_writer, kSliceBytes);
            if (buffer.empty()) return 0;
        }
        const std::size_t size = std::min(capacity, buffer.size() - m_offset);
        std::memcpy(out, buffer.data() + m_offset, size);
        m_offset += size;
        return size;
    }

    void close() override {
        // Counts the table only if its stream reached the end; an entry broken off by a failure is
        // closed here too but stays uncounted.
        if (m_stream && m_stream->isDone() && m_control) m_control->addTableDone();
        m_stream.reset();
        m_writer.clearBuffer();
        m_offset = 0;
    }

private:
    SqliteConnection& m_connection;
    EntityMeta m_entity;
    DataExportControl* m_control;
    std::unique_ptr<TableCsvStream> m_stream;
    CsvWriter m_writer;
    std::size_t m_offset = 0;
};

}  // namespace

DataExportService::DataExportService() {
    // One worker: the connection lives on the thread that opened it.
    m_pool.setMaxThreadCount(1);
}

// Blocks until running and queued exports have ended. It does not request their cancellation; that
// is up to whoever holds the control.
DataExportService::~DataExportService() { m_pool.waitForDone(); }

QStringList DataExportService::tableColumns(SqliteConnection& connection, const QString& tableName) {
    return TableCsvStream::tableColumns(connection, tableName);
}

void DataExportService::writeEntityCsv(const QString& dbPath, const QString& outputPath, const EntityMeta& entity,
                                       DataExportControl* control) {
    const ExportConnection db(dbPath);
    TableCsvStream stream(db.connection(), entity.tableName, entity.primaryKey, control);
    QSaveFile file(outputPath);
    if (!file.open(QIODevice::WriteOnly))
        throw AppException(QStringLiteral("Cannot write ") + outputPath + QStringLiteral(": ") + file.errorString());
    CsvWriter writer;
    // Reserves 327,680 bytes: a slice may run somewhat past 256 KiB, and the spare 64 KiB absorbs
    // that without the buffer growing.
    writer.buffer().reserve(kSliceBytes + 64 * 1024);
    for (bool done = false; !done;) {
        done = stream.fill(writer, kSliceBytes);
        // Written before `done` is tested, because the fill that finishes the table can still have
        // produced text.
        writeAll(file, writer.buffer());
        writer.clearBuffer();
    }
    // Until commit() the target is untouched; dropping the file on a
    // failure removes the temporary one.
    if (!file.commit())
        throw AppException(QStringLiteral("Cannot write ") + outputPath + QStringLiteral(": ") + file.errorString());
    // Counted after the commit, so a table counts as done only when its file is in place.
    if (control) control->addTableDone();
}

void DataExportService::writeAllEntitiesZip(const QString& dbPath, const QString& outputPath,
                                            const QList<EntityMeta>& entities, const QString& zipBuildFailed,
                                            DataExportControl* control) {
    const ExportConnection db(dbPath);
    ZipArchiveWriter archive(outputPath);
    const std::time_t now = std::time(nullptr);
    // Shared by all turns of the loop, so that each entry name is chosen against the ones already
    // taken.
    QSet<QString> used;
    for (const EntityMeta& entity : entities) {
        archive.addEntry(uniqueZipEntryName(entity.tableName, used),
                         std::make_unique<TableEntrySource>(db.connection(), entity, control), now);
    }
    archive.commit(zipBuildFailed);
}

QFuture<void> DataExportService::runOnWorker(std::function<void()> work, std::shared_ptr<std::exception_ptr> failure) {
    return runOnPool(m_pool, [work = std::move(work), failure = std::move(failure)] {
        try {
            // The exception is stored before the future finishes and read only after it is
            // awaited, so the shared pointer needs no lock.
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    });
}

QCoro::Task<> DataExportService::exportEntityCsv(QString dbPath, QString outputPath, EntityMeta entity,
                                                 std::shared_ptr<DataExportControl> control) {
    auto failure = std::make_shared<std::exception_ptr>();
    QFuture<void> done = runOnWorker(
        [dbPath, outputPath, entity, control] { writeEntityCsv(dbPath, outputPath, entity, control.get()); }, failure);
    // Only locals of the coroutine are used after this wait, not members of the service.
    co_await done;
    if (*failure) std::rethrow_exception(*failure);
}

QCoro::Task<> DataExportService::exportAllEntitiesZip(QString dbPath, QString outputPath, QList<EntityMeta> entities,
                                                      const DataExportMessages& messages,
                                                      std::shared_ptr<DataExportControl> control) {
    // Read before the first suspension: `messages` is a reference that may no longer be valid once
    // the caller goes on. The worker gets the finished text and never touches the object.
    const QString zipBuildFailed = messages.zipBuildFailed();
    auto failure = std::make_shared<std::exception_ptr>();
    QFuture<void> done =
        runOnWorker([dbPath, outputPath, entities, zipBuildFailed,
                     control] { writeAllEntitiesZip(dbPath, outputPath, entities, zipBuildFailed, control.get()); },
                    failure);
    co_await done;
    if (*failure) std::rethrow_exception(*failure);
}
