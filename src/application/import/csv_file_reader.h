#pragma once

#include "application/import/csv_import_types.h"
#include "core/utils/csv_reader.h"

#include <QFile>
#include <QString>

#include <optional>

// A CSV file read for import: first checked to be UTF-8 in one streamed
// pass, then parsed block by block with the delimiter of its first line,
// so that memory holds one block and one batch of records whatever the
// file's size. Failures to open or read the file are AppExceptions.
class CsvFileReader {
public:
    static constexpr qint64 kBlock = 64 * 1024;

    explicit CsvFileReader(QString path);

    // The offset of the first byte that is not UTF-8, or none.
    std::optional<qint64> firstInvalidUtf8Byte();

    // Starts parsing from the top; the delimiter comes from the first line.
    void start();
    char delimiter() const { return m_delimiter; }
    // Appends the next `count` records, fewer at the end of the file.
    void readRecords(CsvRows& out, qsizetype count);
    // Every record has been handed out.
    bool atEnd() const { return m_ended && m_pending.isEmpty(); }

    qint64 size() const { return m_size; }
    qint64 bytesRead() const { return m_reader ? m_reader->bytesRead() : 0; }

    // A row whose cells are all blank after trimming.
    static bool isBlank(const QStringList& row);

private:
    QByteArray readBlock();

    QString m_path;
    QFile m_file;
    qint64 m_size = 0;
    char m_delimiter = ',';
    std::optional<CsvReader> m_reader;
    CsvRows m_pending;
    QByteArray m_firstBlock;
    bool m_ended = false;
};
