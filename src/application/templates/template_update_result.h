#pragma once

#include <QString>

// A completed template structure update: the database is updated and the
// backup exists. The log path is empty when the log could not be written;
// `warning` then holds the message saying so (shown under the success text),
// otherwise it is empty.
struct TemplateUpdateResult {
    QString backupPath;
    QString logPath;
    QString warning;

    bool hasWarning() const { return !warning.isEmpty(); }
};
