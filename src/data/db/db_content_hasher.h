#pragma once

#include "core/utils/fnv64.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class SqliteConnection;
class SqliteStatement;

// The content hash of a whole database: FNV-1a 64 (Fnv64) over a text made
// of every table (sqlite_master order by name, "sqlite_%" left out), each as
// "table:<name>;" followed by its rows in rowid order, each row as
// "<column>=<value>;" per column in ascending UTF-16 order of the names and
// a closing "|". NULL reads "null", integers decimal, reals as shortestRealText,
// texts as they are, blobs as "[1, 2]". Any failure (a table without rowid,
// a closed connection) makes the whole hash none.
//
// The text is never built: values are fed to the hasher as they are read.
// Hashing runs in slices on the caller's connection, so it sees the
// caller's open transaction; each slice resumes a table after the last
// rowid read.
class DbContentHasher {
public:
    explicit DbContentHasher(std::shared_ptr<SqliteConnection> connection);
    ~DbContentHasher();
    DbContentHasher(const DbContentHasher&) = delete;
    DbContentHasher& operator=(const DbContentHasher&) = delete;

    // Reads rows until the deadline passes or everything is read; true once
    // done (the result is then set). Errors end the hashing with no hash.
    bool advance(const QDeadlineTimer& deadline);
    bool isDone() const { return m_done; }
    // The hash text once done; none when it failed.
    const std::optional<QString>& result() const { return m_result; }
    // Rows read so far over all tables.
    qint64 rowsRead() const { return m_rowsRead; }

    // The whole hash in one go.
    static std::optional<QString> compute(std::shared_ptr<SqliteConnection> connection);

private:
    void start();
    bool openTable();
    // Feeds rows of the current table; true when the table is done.
    bool feedRows(const QDeadlineTimer& deadline);
    void fail();

    std::shared_ptr<SqliteConnection> m_connection;
    Fnv64 m_hash;
    bool m_started = false;
    bool m_done = false;
    std::optional<QString> m_result;
    QStringList m_tables;
    qsizetype m_tableIndex = 0;
    std::unique_ptr<SqliteStatement> m_rows;
    // Result columns of the current table in hashing order, and their names.
    std::vector<int> m_order;
    QStringList m_names;
    qint64 m_lastRowid = 0;
    bool m_afterFirstRow = false;
    qint64 m_rowsRead = 0;
};
