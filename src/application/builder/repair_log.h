#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace builder {

// The reference check's log file "{name}_Repair.log": one entry appended per
// check, beside the database file or, when that fails, in the documents
// folder. The file is never truncated.
class RepairLog {
public:
    // The headings of an entry, in the user-interface language.
    struct Texts {
        QString title;    // "Reference check"
        QString details;  // "Details"
    };

    // The name trimmed, each run of \ / : * ? " < > | and each run of white
    // space made one "_", runs of "_" made one, one "_" dropped at either
    // end; "database" when nothing is left.
    static QString safeLogFileName(const QString& name);
    // The log's file name for a database: its catalogue name when not
    // blank, else its file name without extension.
    static QString fileNameFor(const QString& dbPath, const std::optional<QString>& dbName);
    // One entry: the line of 60 "=", the time, the title, "db_path: ", an
    // empty line, the summary, then (with detail lines) an empty line, the
    // details heading and the lines, and a closing empty line.
    static QString entryText(const QDateTime& at, const Texts& texts, const QString& dbPath, const QString& summary,
                             const QStringList& details);
    // Appends `entry` to the first candidate that takes it: the database
    // file's folder, then `documentsFolder` (skipped when empty), each made
    // with its parents when missing. The path written, or none when every
    // candidate failed.
    static std::optional<QString> append(const QString& dbPath, const std::optional<QString>& dbName,
                                         const QString& documentsFolder, const QString& entry);
};

}  // namespace builder
