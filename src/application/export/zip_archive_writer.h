#pragma once

#include <QString>

#include <ctime>
#include <exception>
#include <memory>

typedef struct zip zip_t;

// The bytes of one archive entry, produced on demand while the archive is
// written, so that an entry never has to sit in memory whole.
class ZipEntrySource {
public:
    virtual ~ZipEntrySource() = default;
    // Called once before the first read.
    virtual void open() = 0;
    // Copies up to `capacity` further bytes into `out`; 0 at the end. May
    // raise: the archive then fails with that failure.
    virtual std::size_t read(char* out, std::size_t capacity) = 0;
    // Called once after the last read, also after a failure.
    virtual void close() = 0;
};

// A ZIP archive written to `path` with libzip: entries compressed with
// deflate, names stored as UTF-8. Nothing touches the path until commit(),
// which writes the archive to a temporary file beside it and renames that
// over the path once complete; a failure (or a writer dropped without
// commit) leaves a file already at the path as it was and no temporary file.
class ZipArchiveWriter {
public:
    explicit ZipArchiveWriter(QString path);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Adds an entry, read only while commit() runs, in the order added.
    void addEntry(const QString& name, std::unique_ptr<ZipEntrySource> source, std::time_t modified);
    // Writes the archive. Raises the first failure of an entry source as it
    // was; a failure to write the file as "Cannot write <path>: <reason>";
    // any other failure of the encoder as `buildFailedText`.
    void commit(const QString& buildFailedText);

private:
    void writeEmptyArchive();

    QString m_path;
    zip_t* m_archive = nullptr;
    int m_entries = 0;
    std::shared_ptr<std::exception_ptr> m_failure = std::make_shared<std::exception_ptr>();
};
