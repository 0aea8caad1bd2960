#pragma once

#include <QByteArray>

#include <memory>

class CloudDbSnapshot;
class SqliteStatement;

// Writes the sections of a snapshot's payload as JSON text, a chunk at a
// time: ",\"meta\":{\"table\":[{row},...],...},\"seed\":{...},\"data\":{...}".
// Each table is read with one statement stepped as the text is asked for,
// so only the chunk being written is held. Rows come in the order SQLite
// returns them; a row is an object of its columns in table order.
class CloudSnapshotBodyWriter {
public:
    static constexpr qsizetype kChunkBytes = 64 * 1024;

    explicit CloudSnapshotBodyWriter(CloudDbSnapshot& snapshot);
    ~CloudSnapshotBodyWriter();
    CloudSnapshotBodyWriter(const CloudSnapshotBodyWriter&) = delete;
    CloudSnapshotBodyWriter& operator=(const CloudSnapshotBodyWriter&) = delete;

    // Appends text to `out` until it holds at least `atLeast` bytes or the
    // sections are complete; false once they are (nothing more to come).
    bool fill(QByteArray& out, qsizetype atLeast);
    // The length of all the text still to come, counted without writing
    // the rows (their values are measured, not encoded); the writer is then
    // at its end.
    qint64 countRest();

private:
    void startTable(QByteArray& out);
    // Writes the current table's next row (or skips it); false at its end.
    bool writeRow(QByteArray& out);

    CloudDbSnapshot& m_snapshot;
    size_t m_section = 0;
    size_t m_table = 0;
    bool m_inSection = false;
    bool m_done = false;
    std::unique_ptr<SqliteStatement> m_statement;
    // Each column's name as a JSON key with its colon, "," in front of all
    // but the first.
    std::vector<QByteArray> m_keys;
    int m_metaKeyColumn = -1;
    bool m_skipDeviceRows = false;
    qint64 m_rowsWritten = 0;
    bool m_counting = false;
    qint64 m_counted = 0;
};
