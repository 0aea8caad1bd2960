#pragma once

#include "application/import/csv_import_types.h"
#include "core/utils/csv_reader.h"

#include <QFile>
#include <QString>

#include <exception>
#include <optional>

// A CSV file read for import: first checked to be UTF-8 in one streamed
// pass, then parsed block by block with the delimiter of its first line,
// so that memory holds one block and one batch of records whatever the
// file's size and the length of its lines: a batch stops at kBatchBytes
// (after the record that passes it) and the reader's limits bound one
// record (CsvLimitExceeded names its line). Failures to open or read the
// file are AppExceptions.
class CsvFileReader {
public:
    static constexpr qint64 kBlock = 64 * 1024;
    // The records of one batch held as text, counted by weight().
    static constexpr qint64 kBatchBytes = 4 * 1024 * 1024;

    explicit CsvFileReader(QString path, CsvReader::Limits limits = {});

    // The offset of the first byte that is not UTF-8, or none.
    std::optional<qint64> firstInvalidUtf8Byte();

    // Starts parsing from the top; the delimiter comes from the first line.
    void start();
    char delimiter() const { return m_delimiter; }
    // Appends the next `count` records: fewer at the end of the file, and
    // fewer when they pass kBatchBytes (at least one while any is left). A
    // record past the limits is raised only once the records before it,
    // parsed from the same block, have been handed out: where a block ends
    // does not decide which call fails.
    void readRecords(CsvRows& out, qsizetype count);
    // Every record has been handed out, and none failed.
    bool atEnd() const { return m_ended && m_pending.isEmpty() && !m_failure; }

    qint64 size() const { return m_size; }
    qint64 bytesRead() const { return m_reader ? m_reader->bytesRead() : 0; }

    // A row whose cells are all blank after trimming.
    static bool isBlank(const QStringList& row);
    // The memory a record takes as text, about: its characters and a share
    // for each cell's own allocation.
    static qint64 weight(const QStringList& record);

private:
    static constexpr qint64 kCellOverhead = 48;

    QByteArray readBlock();

    QString m_path;
    QFile m_file;
    qint64 m_size = 0;
    CsvReader::Limits m_limits;
    char m_delimiter = ',';
    std::optional<CsvReader> m_reader;
    CsvRows m_pending;
    bool m_ended = false;
    // The parse's failure, raised after m_pending.
    std::exception_ptr m_failure;
};
