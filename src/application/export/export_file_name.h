#pragma once

#include <QSet>
#include <QString>

// File names of the data export.

// `name` made safe for a file name: every run of the characters \ / : * ? "
// < > | becomes one "_", every run of white space one blank, both ends are
// trimmed; `fallback` when nothing is left.
QString safeExportFileName(const QString& name, const QString& fallback);

// The archive entry of a table: the table name + ".csv" made safe
// ("export.csv" when nothing is left); when `used` holds that name already,
// "_1", "_2" and so on (the first number not yet used) goes before the
// extension. The chosen name is added to `used`.
QString uniqueZipEntryName(const QString& tableName, QSet<QString>& used);
