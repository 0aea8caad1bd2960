#pragma once

#include "application/meta/database_relations_maintenance_result.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class EntityBrowserController;
class FileDialogs;
class QWidget;

// What the CSV import flow works with: the page it belongs to (its dialogs
// and messages, and the flag that keeps a second flow from starting), the
// browser's controller, the file dialogs and the relations refresh.
struct CsvImportFlow {
    QWidget* page = nullptr;
    EntityBrowserController* controller = nullptr;
    FileDialogs* dialogs = nullptr;
    // The page's transient messages; none shows them as logged snack bars
    // on the page.
    std::function<void(const QString&)> toast;
    // The whole-database refresh of derived values (none when cancelled).
    std::function<QCoro::Task<std::optional<DatabaseRelationsMaintenanceResult>>()> refreshRelations;
    // The documents folder, for the log when the CSV's folder refuses it;
    // empty: the platform's documents folder.
    QString documentsFolder;
    // Work per slice of the import before the event loop is served.
    int sliceMs = 30;
};

// The CSV import of the entity browser page for `meta`: file, UTF-8 check,
// header row, mapping, options, the import as a long write job (progress
// with Cancel, one transaction, sync paused), the result with the offer to
// refresh relations, and with failed rows the log file and the error list.
// Does nothing while a flow of the same page runs.
QCoro::Task<> runCsvImport(CsvImportFlow flow, EntityMeta meta);

// Whether a flow of the page is running.
bool isCsvImportRunning(const QWidget* page);
