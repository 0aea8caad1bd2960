#pragma once

#include "application/db/db_gate_state.h"
#include "data/sqlite/error_text.h"
#include "domain/meta/entity_meta.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <exception>
#include <filesystem>
#include <string>

namespace export_test {

inline EntityMeta entity(const QString& table, const QString& title = {}, const QString& primaryKey = {}) {
    EntityMeta meta;
    meta.entityKey = table;
    meta.tableName = table;
    meta.title = title.isEmpty() ? table : title;
    if (!primaryKey.isEmpty()) meta.primaryKey = primaryKey;
    return meta;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// The file names in a folder, sorted, without the write-ahead log files of
// the test's own open database.
inline QStringList filesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString& name) {
        return name.endsWith(QStringLiteral(".bq-wal")) || name.endsWith(QStringLiteral(".bq-shm"));
    });
    return names;
}

// The text form of a failure, as the export shows it.
inline QString failureOf(const std::exception_ptr& error) {
    return error ? ::errorText(error) : QStringLiteral("<no failure>");
}

// How many of this process's open file descriptors point at `path`: an
// open database connection holds its file open. SQLite keeps the descriptor
// of a closed connection while another connection of the process holds a
// lock on the file, and hands it to the next open: compare counts taken
// after a first export, where a connection left open adds one.
inline int openHandlesTo(const QString& path) {
    const std::string target = QFileInfo(path).canonicalFilePath().toStdString();
    int count = 0;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError).string() == target) ++count;
    }
    return count;
}

}  // namespace export_test
