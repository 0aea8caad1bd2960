#pragma once

#include "presentation/features/data_export/data_export_source.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class FileDialogs;
class QWidget;

// The data export command of the database menu: asks for the format (the
// current table as CSV, or all tables as a ZIP of CSV files), then for the
// save path under a suggested name, runs the export behind a progress
// dialog whose Cancel stops it and leaves nothing behind, and reports the
// outcome on `context` ("CSV saved: ", "Archive saved: " or "Could not
// export data: " with the failure's text) while it is still shown.
QCoro::Task<> runDataExport(QWidget* context, DataExportSource source, FileDialogs& dialogs);

namespace data_export_detail {

// The suggested names: the safe form of the entity title + ".csv"; of the
// database's base name (display name, else the file name without its
// extension) + "_csv.zip".
QString suggestedCsvName(const QString& entityTitle);
QString suggestedZipName(const QString& displayName, const QString& dbPath);

// The entities sorted by title in ascending order of UTF-16 code units
// (case-sensitive, no locale rules).
QList<EntityMeta> entitiesByTitle(const MetaRegistry& registry);

// The save path for the suggested name: the dialog's path unchanged unless
// blank, none when cancelled or blank; without a save dialog the name in
// the folder "exports" of the documents folder (created when missing).
QCoro::Task<std::optional<QString>> askSavePath(QWidget* parent, FileDialogs& dialogs, QString suggestedName,
                                                QString documentsFolder);

}  // namespace data_export_detail
