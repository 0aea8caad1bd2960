/*
 * Gathers the export's user-visible texts as static functions that call tr() each time, so a text
 * follows the language in force at the call.
 */
#pragma once

#include <QCoreApplication>
#include <QString>

// The texts of the data export, in the current language.
class DataExportTexts {
    Q_DECLARE_TR_FUNCTIONS(DataExportTexts)
public:
    static QString dialogTitle() { return tr("Export data"); }
    static QString chooseFormat() { return tr("Choose export format."); }
    static QString cancel() { return tr("Cancel"); }
    static QString currentTable() { return tr("Current table"); }
    static QString allTablesZip() { return tr("All tables (ZIP)"); }
    static QString activeTableNotFound() { return tr("Active table not found"); }
    // The name is appended to the translated prefix, so a translation must keep the trailing
    // space; the archive and failure texts work the same way.
    static QString csvSaved(const QString& name) { return tr("CSV saved: ") + name; }
    static QString archiveSaved(const QString& name) { return tr("Archive saved: ") + name; }
    static QString failed(const QString& error) { return tr("Could not export data: ") + error; }
    static QString zipBuildFailed() { return tr("Could not build ZIP archive"); }
    // The progress dialog.
    static QString rowsWritten(qint64 rows) { return tr("Rows written: %1").arg(rows); }
    static QString tablesWritten(int done, int total, qint64 rows) {
        // The chained arg() calls fill %1, %2 and %3 in turn: 2, 5 and 1200 give "Tables: 2 of 5.
        // Rows written: 1200".
        return tr("Tables: %1 of %2. Rows written: %3").arg(done).arg(total).arg(rows);
    }
    static QString cancelled() { return tr("Export cancelled. No file was written."); }
};
