#pragma once

#include "data/sqlite/sql_row.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

class SqliteDb;
class StagedDbFile;

// The `meta` and `data` rows of one cloud dump, kept in a staging database
// instead of memory: an encrypted file (application key) in the private
// temporary folder, deleted with its companions when this object goes, on
// every path. Rows are packed into chunks of one table each, in arrival
// order; each row keeps its own column names.
//
// One thread at a time: the reader of a reply appends on its worker thread,
// then hands the object over (finish()) to the importer. Full chunks are
// written by a thread of the object's own while the next one fills; at most
// a few wait in memory.
class CloudDumpRows {
public:
    enum class Section { meta = 0, data = 1 };
    // One stored value as read from its chunk: text and blob bytes point into
    // the chunk and stay valid only during the visit.
    struct Value {
        enum class Kind : char { null = 0, integer = 1, real = 2, text = 3, blob = 4 };
        Kind kind = Kind::null;
        qint64 integer = 0;
        double real = 0;
        const char* bytes = nullptr;
        qsizetype size = 0;
    };
    using RawRowVisitor =
        std::function<void(const QString& table, const QStringList& columns, const std::vector<Value>& values)>;
    using RowVisitor = std::function<void(const QString& table, const QStringList& columns, const SqlArgs& values)>;

    CloudDumpRows();
    ~CloudDumpRows();
    CloudDumpRows(const CloudDumpRows&) = delete;
    CloudDumpRows& operator=(const CloudDumpRows&) = delete;

    // Appends one row (at least one column; values in column order).
    void append(Section section, const QString& table, const QStringList& columns, const SqlArgs& values);
    // The same for a row whose values are already encoded (encode*) under
    // the column set `columnSet` (columnSetId).
    void appendEncoded(Section section, const QString& table, int columnSet, const QByteArray& values);
    int columnSetId(const QStringList& columns);

    // The encoding of one value in a row.
    static void encodeNull(QByteArray& out);
    static void encodeInteger(QByteArray& out, qint64 value);
    static void encodeReal(QByteArray& out, double value);
    static void encodeText(QByteArray& out, const char* utf8, qsizetype size);
    static void encodeValue(QByteArray& out, const SqlValue& value);
    // A text value written in pieces: beginText() starts it and gives where
    // it starts, the caller appends its UTF-8 bytes, endText() closes it.
    static qsizetype beginText(QByteArray& out);
    static void endText(QByteArray& out, qsizetype at);
    // Writes what is still buffered and ends the staging transaction; no
    // append may follow.
    void finish();

    // Every stored row of the section, in arrival order.
    void forEach(Section section, const RowVisitor& visit) const;
    // The same without copying values out of their chunk.
    void forEachRaw(Section section, const RawRowVisitor& visit) const;
    qint64 rowCount() const { return m_rows; }
    const QString& path() const { return m_path; }

private:
    struct Chunk {
        Section section;
        QString table;
        QByteArray body;
    };

    void flush();
    void remove();
    void writeChunks();
    void stopWriter();

    std::unique_ptr<StagedDbFile> m_staged;
    QString m_path;
    std::shared_ptr<SqliteDb> m_db;
    QHash<QStringList, int> m_columnSets;
    std::vector<QStringList> m_columnSetList;
    Section m_chunkSection = Section::meta;
    QString m_chunkTable;
    QByteArray m_chunk;
    qint64 m_rows = 0;
    bool m_finished = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_pending;
    bool m_inputEnded = false;
    std::exception_ptr m_writeError;
    std::thread m_writer;
};
