#pragma once

#include "data/sqlite/sqlite_connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// Helpers of the storage-kind tests: files made and read the way any other
// SQLite/SQLCipher program would, outside the service under test.
namespace cipher_test {

// A connection opened straight through the library in read-write-create
// mode. With a key, only "PRAGMA key" is issued: plain SQLCipher 4 defaults.
std::unique_ptr<SqliteConnection> rawOpen(const QString& path, const QString& key = {});

// Writes the sample schema and rows: an AUTOINCREMENT table whose counter is
// ahead of its rows, a table and a column whose names hold a double quote,
// a child table defined (and filled) before its parent, indexes, a view, a
// trigger, values of every storage class, and user_version 7.
void writeSample(SqliteConnection& db);
// Writes the sample into a new file through rawOpen; returns the path.
QString writeSampleFile(const QString& path, const QString& key = {});
// Fills `table` (id INTEGER PRIMARY KEY, body TEXT) with `rows` rows.
void writeRows(SqliteConnection& db, const QString& table, int rows);

// Everything a copy must keep, as text: user_version, the catalogue
// (without root pages), every row of every table with its storage classes,
// and the AUTOINCREMENT counters.
QStringList dump(SqliteConnection& db);

// The bytes and the modification time of a file (none when it is missing).
struct FileState {
    bool exists = false;
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const FileState&) const = default;
};
FileState fileState(const QString& path);
// Moves the modification time into the past, so that any write shows.
void ageFile(const QString& path);
// The names in a folder, sorted (none when it is missing).
QStringList folderEntries(const QString& folder);

void writeFile(const QString& path, const QByteArray& bytes);
// Overwrites `count` bytes from `offset` with 0xFF.
void damageFile(const QString& path, qint64 offset, qint64 count);
QByteArray readFile(const QString& path);

}  // namespace cipher_test
