#pragma once

#include "application/import/csv_import_types.h"
#include "core/utils/date_time_value.h"

#include <QString>

#include <optional>

// The log file of an import with failed rows: its counters and every row
// message, written beside the CSV file, else into the documents folder.
class CsvImportLog {
public:
    // "import_log_<key>_<local time>.txt", the time as ISO-8601 with ":"
    // written "-". Every character of the key other than a letter, a digit,
    // "_" or "-" becomes "_", so the name never leaves its folder.
    static QString fileName(const QString& entityKey, const DateTimeValue& now);
    // UTF-8 lines with English labels: Entity, Processed, Inserted,
    // Updated, Unchanged, Queued for sync, Skipped, an empty line, "Errors:"
    // and the errors.
    static QByteArray content(const QString& entityKey, const CsvImportResult& result);
    // The path written to, or none when neither folder took the file.
    static std::optional<QString> save(const QString& csvPath, const QString& documentsFolder, const QString& entityKey,
                                       const CsvImportResult& result);
};
